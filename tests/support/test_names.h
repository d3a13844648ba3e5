// test_names.h: readable names for the cases of a parameterised test.
//
// ctest lists each case by the name its suite gives it; by default that is
// an index or a dump of the parameter's bytes. case_name turns a case's own
// description ("Ctrl-Enter deletes") into a name ("CtrlEnterDeletes").
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testnames {

inline std::string case_name(std::string_view what) {
  std::string out;
  bool upper = true;
  for (char c : what) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(u)) : c;
    upper = false;
  }
  return out.empty() ? "Case" : out;
}

// The name generator for a suite whose parameter has a `what` member.
struct ByWhat {
  template <class Info>
  std::string operator()(const Info& info) const {
    return case_name(info.param.what);
  }
};

}  // namespace testnames
