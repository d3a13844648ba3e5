// same_file.cpp: paths compared by the file they name (see same_file.h).
#include "platform/printer/same_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace platform {
namespace {

// Decides whether a path may be written, by asking the file system what the path names.
// is_protected tries the cheap test for a block device, then same_file against each listed path,
// then the file's opening bytes. The two lists are shared state, each replaced whole by its
// setter, so they must be set before the first question.
std::vector<std::string> g_protected;
std::vector<std::string> g_heads;

std::string dir_of(const std::string& path) {
  // Trailing slashes are skipped first, so "a/b/" gives "a", not "a/b".
  const size_t slash = path.find_last_not_of('/') == std::string::npos
                           ? std::string::npos
                           : path.rfind('/', path.find_last_not_of('/'));
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_of(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const size_t slash = path.rfind('/', end);
  // For "sub/DIST.DAT/" end is 11 and slash 3, so 8 characters from index 4 are taken.
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// A dangling symbolic link followed to the path its target would be made at.
std::string follow_dangling(std::string path) {
  struct stat st;
  // The bound ends a cycle of links, which would otherwise be followed forever.
  for (int hops = 0; hops < 40; ++hops) {
    if (::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISLNK(st.st_mode))
      return path;
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    std::string t(target, static_cast<size_t>(n));
    // A relative target counts from the link's own directory: "out/l" pointing to "x.dat" becomes
    // "out/x.dat".
    path = t[0] == '/' ? t : dir_of(path) + "/" + t;
  }
  return path;
}

struct Identity {
  bool exists = false;  // the file itself, else its directory and name
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool known = false;   // false: not even the directory is there
};

Identity identity(const std::string& spelled) {
  const std::string path = follow_dangling(spelled);
  Identity id;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = id.known = true;
  } else if (::stat(dir_of(path).c_str(), &st) == 0) {
    id.known = true;
    id.name = last_of(path);
  } else {
    return id;
  }
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const Identity x = identity(a), y = identity(b);
  // A directory and a new name inside it share device and inode; exists and name keep them apart.
  return x.known && y.known && x.exists == y.exists && x.dev == y.dev &&
         x.ino == y.ino && x.name == y.name;
}

void protect_files(std::vector<std::string> paths) { g_protected = std::move(paths); }

void protect_heads(std::vector<std::string> heads) { g_heads = std::move(heads); }

bool starts_with_one_of(const std::string& path, const std::vector<std::string>& heads) {
  struct stat st;
  // Checked before opening, since opening a FIFO could block and opening a device could act on it.
  if (heads.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char head[64];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  // The signed cast keeps a failed read (-1) from matching; an empty head matches any file that
  // can be read.
  for (const std::string& h : heads)
    if (n >= ssize_t(h.size()) && std::string_view(head, h.size()) == h) return true;
  return false;
}

bool is_protected(const std::string& path) {
  struct stat st{};  // a disk: never a printer
  if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return true;
  // Identities are taken afresh on each call, so a listed file created or replaced later is still
  // recognised.
  for (const std::string& p : g_protected)
    if (same_file(path, p)) return true;
  return starts_with_one_of(path, g_heads);
}

}  // namespace platform
