// open_data.h: the steps of OPEN, CREATE and BUILD that they share.
//
// Each returns a code to post (0 when it worked) or ends the run through
// FileState::fail.
#pragma once

#include <cstdint>

namespace data {

class FileState;

int open_error_code(int err);   // errno of an open or create: 2, 3, 5 or 0
int open_data(FileState& st);   // opens and locks the data file, checks it
int check_data(FileState& st);  // reads the header of the open data file
int open_keys(FileState& st);   // 46 when a key file must be rebuilt
int create_data(FileState& st, uint64_t file_id);

// What a run-time error says of a directory found where a temporary file
// is to be written.
inline constexpr const char* kTempIsDirectory =
    "is a directory, where a temporary file is written; move it away";

}  // namespace data
