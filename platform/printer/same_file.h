// same_file.h: whether two paths name one file, and the files no printer
// may write.
//
// Two spellings of a path ("DIST.DAT", ".//DIST.DAT", "sub/../DIST.DAT"), a
// hard link and a symbolic link all name the same file. Paths are compared
// by what they name, never by their text: the device and inode of a file
// that exists; for a name not yet made, the device and inode of its
// directory and the last component (a dangling symbolic link is followed to
// the name it would create).
#pragma once

#include <string>
#include <vector>

namespace platform {

bool same_file(const std::string& a, const std::string& b);

// The files no printer writes (the data files): a FilePrinter whose path
// names one of them fails its open with EACCES, so the report's fault
// handling tells of it and nothing is written. Empty by default.
void protect_files(std::vector<std::string> paths);
// The first bytes of the files no printer writes either, wherever they
// lie and whatever their names (the data files' own signatures). Empty by
// default.
void protect_heads(std::vector<std::string> heads);
// Whether path is a regular file whose first bytes are one of `heads`
// (each at most 64 bytes).
bool starts_with_one_of(const std::string& path, const std::vector<std::string>& heads);
// Whether path names one of the protected files, a regular file that
// starts with one of the protected heads, or a disk (a block device).
bool is_protected(const std::string& path);

}  // namespace platform
