// Raising failures, and the statement they are reported at: what every shared operation
// needs of failures, without the ending (walk/ending.hpp), which itself writes through
// the console.
//
// Every failure of the system is one exception type, `failure`, thrown by
// raise_failure. Only two places catch it: the number question
// (which shows "Overflow" or "Type mismatch" and asks again) and run_program, which
// writes the report and ends the program; the question also notes the cause of an
// "Input past end of file" on its way, and lets it go on. No failure reaches a
// program's own steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "failures/call_site.hpp"

namespace seq {

// Numbered failure codes used by the system.
enum failure_code : int {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
  type_mismatch = 13,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  device_io_error = 57,
  input_past_end_of_file = 62,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
};

class failure {
 public:
  failure(failure_code code, std::string message, std::string location)
      : code_(code), message_(std::move(message)), location_(std::move(location)) {}
  failure_code code() const { return code_; }
  const std::string& message() const { return message_; }
  // "0001:LLLL": the statement that was running when the failure was raised.
  const std::string& location() const { return location_; }

 private:
  failure_code code_;
  std::string message_;
  std::string location_;
};

// The message of a failure code ("Overflow" for 6, ...).
std::string_view failure_message(failure_code code);

[[noreturn]] void raise_failure(failure_code code);

// The failure that a device error (an errno of a read or a write on a redirected
// standard stream) ends the program with; none for no error and for a full disk, which
// loses the bytes and goes on.
std::optional<failure_code> failure_of_device_error(int error_number);

// The failure location: the program statement that called into the shared operations.
// Each operation a program calls opens a statement_scope with its caller's
// call site; the outermost one is the program's statement, and a failure raised
// anywhere below reports it as "0001:LLLL" (unit 0001, the line in hexadecimal).
class statement_scope {
 public:
  explicit statement_scope(call_site where);
  ~statement_scope();
  statement_scope(const statement_scope&) = delete;
  statement_scope& operator=(const statement_scope&) = delete;

 private:
  bool outermost_;
};

}  // namespace seq
