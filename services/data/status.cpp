// status.cpp: the shared error code, its texts, and the run-time error.
#include "services/data/status.h"

#include <cstdio>

#include "platform/end.h"

namespace data {

// Keeps one shared error number and turns it into text on demand. post_error() stores the number
// and ERROR() looks its text up at each call, so the two can't drift apart. fatal_error() posts
// its code too, then builds a single line and ends the program with it.
int g_code = 0;

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {kFileNotFound, "FILE NOT FOUND"},
    {kPathNotFound, "PATH NOT FOUND"},
    {kAccessDenied, "ACCESS DENIED"},
    {kWriteFault, "WRITE FAULT"},
    {kReadFault, "READ FAULT"},
    {kRecordNotAvailable, "RECORD NOT AVAILABLE"},
    {kRecordNotFound, "RECORD NOT FOUND"},
    {kInvalidDataFile, "INVALID DATA FILE"},
    {kInvalidKeyFile, "INVALID KEY FILE"},
    {kCreatesDuplicateKey, "CREATES DUPLICATE KEY"},
    {kKeyFileMustBeRebuilt, "KEY FILE MUST BE REBUILT"},
    {kInvalidRecordDeclaration, "INVALID RECORD DECLARATION"},
    {kFileAlreadyOpen, "FILE ALREADY OPEN"},
    {kFileOpenedReadOnly, "FILE OPENED READ-ONLY"},
    {kCriticalErrorAbort, "CRITICAL ERROR ABORT"},
};

}  // namespace


const char* error_text(int code) {
  // Zero has no row in the table, so it is answered first; a nonzero code without a row ends as
  // UNKNOWN ERROR.
  if (code == 0) return "";
  for (const CodeText& t : kTexts)
    if (t.code == code) return t.text;
  return "UNKNOWN ERROR";
}

void fatal_error(std::string_view message, int code,
                 std::string_view system_error) {
  post_error(code);
  char text[512];
  int n = std::snprintf(text, sizeof text, "%.*s - Error %d: %s",
                        static_cast<int>(message.size()), message.data(), code,
                        error_text(code));
  // snprintf returns the length it wanted, so n of 512 or more means the text was cut and nothing
  // can follow. Otherwise the suffix starts on the terminating null.
  if (!system_error.empty() && n > 0 && static_cast<size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - n, " (%.*s)",
                  static_cast<int>(system_error.size()), system_error.data());
  platform::end_program(255, text);
}

std::string count_of(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace data

int ERRORCODE() { return data::g_code; }
const char* ERROR() { return data::error_text(data::g_code); }
