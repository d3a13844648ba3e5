// cli_status.h: what a step of a command gives back: success, or the
// message that says what failed.
//
// A command's steps return a Status instead of writing their own messages,
// so that the one caller that ends the command says it once ("geospan: "
// and the message on standard error) and knows that a failure was met.
#pragma once

#include <cassert>
#include <string>
#include <utility>

namespace cli {

class Status {
 public:
  Status() = default;  // success
  static Status Error(std::string message) {
    assert(!message.empty());
    Status s;
    s.message_ = std::move(message);
    return s;
  }
  bool ok() const { return message_.empty(); }
  // What failed, as the user reads it (without "geospan: "); "" on success.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace cli
