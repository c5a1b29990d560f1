// Text values: the byte strings the programs build their lines, names and command
// lines from. Bytes are code page 437. A text value holds 0 to 32767 bytes; all live
// values share one text store, and a value that does not fit ends the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace seq {

inline constexpr std::size_t longest_text = 32767;
// What the PC's 64 KB data segment leaves above the program's data and its stack.
inline constexpr std::size_t text_store_size = 59 * 1024;

class text {
 public:
  text() = default;
  text(const char* bytes) : text(std::string_view(bytes)) {}
  text(std::string_view bytes);
  text(const text& other);
  text(text&& other) noexcept;
  text& operator=(const text& other);
  text& operator=(text&& other) noexcept;
  ~text();

  std::string_view bytes() const { return bytes_; }
  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(bytes_[i]); }

  friend bool operator==(const text& a, const text& b) { return a.bytes_ == b.bytes_; }
  friend text operator+(const text& a, const text& b);

 private:
  std::string bytes_;
};

// Joins two text values: failure 5 "Illegal function call" when the result would pass
// 32767 bytes (checked before any room is sought), 14 "Out of string space" when the
// store has no room for it.
text operator+(const text& a, const text& b);

}  // namespace seq
