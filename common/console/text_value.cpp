/*
 * Charges new text bytes to one shared count before storing them and gives back size() when a
 * value is destroyed or overwritten, so count and contents must change together.
 */
#include "console/text_value.hpp"

#include <utility>

#include "failures/failure_raise.hpp"
#include "text_store.hpp"

namespace seq {
namespace {

std::size_t live_bytes = 0;

// Takes room for n more bytes in the text store, or fails.
void take_room(std::size_t n) {
  // The count never passes text_store_size, so the subtraction cannot wrap.
  if (n > text_store_size - live_bytes) raise_failure(out_of_string_space);
  live_bytes += n;
}

void give_back_room(std::size_t n) { live_bytes -= n; }

}  // namespace

text::text(std::string_view bytes) {
  if (bytes.size() > longest_text) raise_failure(illegal_function_call);
  take_room(bytes.size());
  bytes_.assign(bytes);
}

text::text(const text& other) {
  take_room(other.size());
  bytes_ = other.bytes_;
}

// The room passes along with the bytes; the cleared source then gives back none.
text::text(text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

text& text::operator=(const text& other) {
  if (this == &other) return *this;
  // The old value's room comes back before the copy takes its own.
  give_back_room(size());
  // If take_room fails, the destructor must find nothing left to give back.
  bytes_.clear();
  take_room(other.size());
  bytes_ = other.bytes_;
  return *this;
}

text& text::operator=(text&& other) noexcept {
  if (this == &other) return *this;
  give_back_room(size());
  bytes_ = std::move(other.bytes_);
  other.bytes_.clear();
  return *this;
}

text::~text() { give_back_room(size()); }

text operator+(const text& a, const text& b) {
  if (a.size() + b.size() > longest_text) raise_failure(illegal_function_call);
  text joined;
  // The operands still count: two of 16000 bytes leave 28416 of 60416, too few for 32000 more.
  take_room(a.size() + b.size());
  joined.bytes_.reserve(a.size() + b.size());
  joined.bytes_.append(a.bytes_).append(b.bytes_);
  return joined;
}

std::size_t text_store_in_use() { return live_bytes; }

}  // namespace seq
