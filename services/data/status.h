// status.h: the shared error code of the last data file operation.
//
// Every data file operation (and every report print) sets the code anew: 0
// and an empty text after a success. Procedures test it right after the
// operation with ERRORCODE() and ERROR(). Failures that are not posted as a
// code (a damaged file, a declaration that differs, a failed write) end the
// program with exit code 255 through fatal_error().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace data {

enum Code : int {
  kOk = 0,
  kFileNotFound = 2,           // "FILE NOT FOUND"
  kPathNotFound = 3,           // "PATH NOT FOUND"
  kAccessDenied = 5,           // "ACCESS DENIED"
  kWriteFault = 29,            // "WRITE FAULT" (a failed write or flush)
  kReadFault = 30,             // "READ FAULT" (a failed read)
  kRecordNotAvailable = 33,    // "RECORD NOT AVAILABLE"
  kRecordNotFound = 35,        // "RECORD NOT FOUND"
  kInvalidDataFile = 36,       // "INVALID DATA FILE" (damaged data file)
  kInvalidKeyFile = 38,        // "INVALID KEY FILE"
  kCreatesDuplicateKey = 40,   // "CREATES DUPLICATE KEY"
  kKeyFileMustBeRebuilt = 46,  // "KEY FILE MUST BE REBUILT"
  kInvalidRecordDeclaration = 47,  // "INVALID RECORD DECLARATION"
  kFileAlreadyOpen = 51,       // "FILE ALREADY OPEN"
  kFileOpenedReadOnly = 67,    // "FILE OPENED READ-ONLY"
  kCriticalErrorAbort = 71,    // "CRITICAL ERROR ABORT"
};

// The shared code (its text follows from it).
extern int g_code;

// Sets the shared code and its text. 0 clears both. Inline: every
// operation posts one.
inline void post_error(int code) { g_code = code; }

// The text of a code: empty for 0, "UNKNOWN ERROR" above 73.
const char* error_text(int code);

// Ends the program with exit code 255 after showing `message` (which names the
// operation, e.g. "ERROR IN NEXT", or the file), the code, its text and the
// system error (errno text, or empty).
// "1 record", "2 records": n with the word for that many.
std::string count_of(uint64_t n, const char* one, const char* many);

[[noreturn]] void fatal_error(std::string_view message, int code,
                              std::string_view system_error);

}  // namespace data

int ERRORCODE();          // the code of the last operation
const char* ERROR();      // its text
