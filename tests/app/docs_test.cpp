// Every command, option and setting the program knows is in the README,
// the manual page and --help, and every command and option in the bash
// completion; every key the F1 windows name is in the README and the manual
// page. What it knows is read from its sources: the words the command
// dispatch compares with, the settings it reads, the F1 texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;
namespace fs = std::filesystem;

const std::string kSource = GEOSPAN_SOURCE_DIR;

std::set<std::string> matches(const std::string& text, const std::regex& re) {
  std::set<std::string> found;
  for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
    found.insert((*i)[1]);
  return found;
}

std::set<std::string> known_words() {
  const std::string dispatch =
      read_file(kSource + "/app/cli/cli.cpp") + read_file(kSource + "/app/cli/cli_map.cpp");
  std::set<std::string> words =
      matches(dispatch, std::regex(R"re((?:\ba|cmd|args\[\d\]|argv\[i\]\)?) == "([-a-zA-Z]+)")re"));
  const std::set<std::string> c = matches(dispatch, std::regex(R"re(strcmp\(argv\[i\], "(-C)"\))re"));
  words.insert(c.begin(), c.end());
  for (const char* dir : {"app", "services", "platform"})
    for (const auto& f : fs::recursive_directory_iterator(kSource + "/" + dir)) {
      const std::set<std::string> s =
          matches(read_file(f.path()), std::regex(R"re((?:getenv|env_is)\("(GEOSPAN_[A-Z_]+|NO_COLOR)")re"));
      words.insert(s.begin(), s.end());
    }
  words.erase("-h");  // a short spelling of --help
  words.erase("help");
  return words;
}

// The manual page's text with its \- read as -.
std::string man_page() {
  return std::regex_replace(read_file(kSource + "/docs/geospan.1"), std::regex(R"re(\\-)re"), "-");
}

class DocsTest : public CliTest {};

TEST_F(DocsTest, EveryCommandOptionAndSettingIsInReadmeManPageAndHelp) {
  const std::set<std::string> words = known_words();
  for (const char* w : {"export", "import", "print", "check", "map", "places", "add", "--to", "--repair",
                        "--keep-copies", "--delimiter", "--lookup", "--transliterate", "--geojson", "--geodesic",
                        "--by", "--svg", "--png", "--width", "--bounds", "--csv", "-C", "--help", "--version",
                        "GEOSPAN_PRINTER", "GEOSPAN_PRINTER_CHARSET", "GEOSPAN_SYNC", "GEOSPAN_ESCDELAY",
                        "GEOSPAN_SOUND", "GEOSPAN_CHARSET", "GEOSPAN_PLACES", "NO_COLOR"})
    EXPECT_TRUE(words.count(w)) << w << " not found in the sources: the scan is broken";
  const std::string man = man_page();
  const std::string readme = read_file(kSource + "/README.md");
  Result help = binary({"--help"});
  ASSERT_EQ(help.code, 0);
  const std::string completion = read_file(kSource + "/packaging/geospan.bash-completion");
  for (const std::string& w : words) {
    EXPECT_NE(readme.find(w), std::string::npos) << w << " is not in README.md";
    EXPECT_NE(man.find(w), std::string::npos) << w << " is not in docs/geospan.1";
    EXPECT_NE(help.out.find(w), std::string::npos) << w << " is not in --help";
    const bool setting = w.find('_') != std::string::npos;
    if (!setting) {
      EXPECT_TRUE(std::regex_search(completion, std::regex("[ \"(]" + w + "[ \")]")))
          << w << " is not in the bash completion";
    }
  }
}

// The keys the F1 windows name (their left column) are in the README's key
// table and the manual page.
TEST(DocsKeysTest, EveryKeyTheHelpWindowsNameIsInReadmeAndManPage) {
  const std::string help = read_file(kSource + "/app/help.h");
  const std::string readme = read_file(kSource + "/README.md");
  const std::string man = man_page();
  const std::regex key(R"re(^(F[0-9]+|(Ctrl|Shift)-[A-Za-z]+|Up|Down|Left|Right|Home|End|PgUp|PgDn|Ins|Del|Enter|Esc|Tab|Backspace)$)re");
  std::set<std::string> keys;
  for (const std::string& left : matches(help, std::regex(R"re("([^"\n]+?)  +\S)re")))
    for (const std::string& word : matches(left, std::regex("([^, ]+)")))
      if (std::regex_match(word, key)) keys.insert(word);
  for (const char* k : {"F2", "Ctrl-F", "Ctrl-PgUp", "Shift-Tab", "Backspace"})
    EXPECT_TRUE(keys.count(k)) << k << " not found in app/help.h: the scan is broken";
  for (const std::string& k : keys) {
    EXPECT_NE(readme.find(k), std::string::npos) << k << " is not in README.md";
    EXPECT_NE(man.find(k), std::string::npos) << k << " is not in docs/geospan.1";
  }
}

}  // namespace
