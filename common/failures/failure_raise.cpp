// Raising failures and finding the statement they are reported at.
#include <cerrno>
#include <cstdio>

#include "failures/failure_raise.hpp"

namespace seq {
namespace {

struct message_row {
  failure_code code;
  std::string_view message;
};

constexpr message_row messages[] = {
    {illegal_function_call, "Illegal function call"},
    {overflow, "Overflow"},
    {out_of_memory, "Out of memory"},
    {type_mismatch, "Type mismatch"},
    {out_of_string_space, "Out of string space"},
    {device_timeout, "Device timeout"},
    {device_fault, "Device fault"},
    {out_of_paper, "Out of paper"},
    {device_io_error, "Device I/O error"},
    {input_past_end_of_file, "Input past end of file"},
    {device_unavailable, "Device unavailable"},
    {permission_denied, "Permission denied"},
    {disk_not_ready, "Disk not ready"},
    {disk_media_error, "Disk-media error"},
};

// The line of the program statement now running, 0 outside one.
unsigned statement_line = 0;

// "0001:LLLL": unit 0001 and the line of the statement now running, in hexadecimal.
std::string failure_location() {
  char location[16];
  std::snprintf(location, sizeof location, "0001:%04X", statement_line & 0xFFFFu);
  return location;
}

}  // namespace

std::string_view failure_message(failure_code code) {
  for (const auto& row : messages)
    if (row.code == code) return row.message;
  // A code added to the enum without a row in the table ends up here; the compiler does not catch
  // it.
  return "Unprintable error";
}

std::optional<failure_code> failure_of_device_error(int error_number) {
  switch (error_number) {
    case 0:
    case ENOSPC:
    // An exhausted disk quota counts as a full disk.
    case EDQUOT:
      return std::nullopt;
    case EACCES:
    case EPERM:
    case EROFS:
      return permission_denied;
    case ENXIO:
    case ENODEV:
      return device_unavailable;
    case ETIMEDOUT:
      return device_timeout;
    case EPIPE:
      return device_fault;
    default:
      return device_io_error;
  }
}

void raise_failure(failure_code code) {
  // The location is copied into the exception before unwinding starts, because the scope
  // destructors then reset the line to 0.
  throw failure(code, std::string(failure_message(code)), failure_location());
}

statement_scope::statement_scope(call_site where) : outermost_(statement_line == 0) {
  if (outermost_) statement_line = where.line == 0 ? 1 : where.line;
}

statement_scope::~statement_scope() {
  // A nested scope leaves the line alone, so a later failure in the same statement still reports
  // it.
  if (outermost_) statement_line = 0;
}

}  // namespace seq
