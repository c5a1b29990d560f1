// The two key decoders on any bytes.
//
// The input is a run of bursts: a head byte, then that many bytes (its low seven bits)
// that arrive together; a head with the high bit set ends its burst with the pause
// after which the terminal reader calls no_more_bytes(). The terminal decoder gets the
// bursts and the pauses, the redirected decoder the same bytes and then the end of
// input.
//
// Terminal: each break byte (3) gives one break key (character 3) at once, and nothing
// else gives one; after a pause no key is left unfinished. Redirected: CR, LF and CR LF
// each end one answer (one key 13), and after the end of input nothing is held back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.hpp"
#include "keys/key_decoder.hpp"

namespace {

using seq::platform::extended_key;
using seq::platform::key;

constexpr unsigned char break_byte = 3;
constexpr unsigned char enter_code = 13;

struct burst {
  std::vector<unsigned char> bytes;
  bool pause_after;
};

std::vector<burst> bursts_of(const std::uint8_t* data, std::size_t size) {
  std::vector<burst> bursts;
  for (std::size_t i = 0; i < size;) {
    unsigned char head = data[i++];
    std::size_t length = head & 0x7F;
    if (length > size - i) length = size - i;
    bursts.push_back({{data + i, data + i + length}, (head & 0x80) != 0});
    i += length;
  }
  return bursts;
}

bool is_character(const key& k, unsigned char code) {
  return k.type == key::kind::character && k.code == code;
}

// Every key names something: a character, or an extended key other than none; a
// function key is F1 to F12.
void check_well_formed(const key& k) {
  FUZZ_REQUIRE(k.type != key::kind::end_of_input);
  if (k.type == key::kind::character) return;
  FUZZ_REQUIRE(k.extended != extended_key::none);
  bool numbered =
      k.extended == extended_key::function || k.extended == extended_key::modified_function;
  if (numbered) FUZZ_REQUIRE(k.function_number >= 1 && k.function_number <= 12);
}

class terminal_check {
 public:
  void feed(unsigned char b) {
    decoder_.feed(b);
    if (b == break_byte) ++breaks_fed_;
    take_keys();
    FUZZ_REQUIRE(breaks_out_ == breaks_fed_);  // a break is never held back
  }
  void pause() {
    decoder_.no_more_bytes();
    take_keys();
    FUZZ_REQUIRE(!decoder_.unfinished());
    FUZZ_REQUIRE(breaks_out_ == breaks_fed_);
  }

 private:
  void take_keys() {
    while (decoder_.has_key()) {
      key k = decoder_.take_key();
      check_well_formed(k);
      if (is_character(k, break_byte)) ++breaks_out_;
    }
  }

  seq::platform::terminal_key_decoder decoder_;
  long breaks_fed_ = 0;
  long breaks_out_ = 0;
};

class redirected_check {
 public:
  void feed(unsigned char b) {
    bool line_end = b == '\r' || (b == '\n' && previous_ != '\r');
    if (line_end) ++line_ends_fed_;
    previous_ = b;
    decoder_.feed(b);
    take_keys();
    // The answer ends with the line end's own byte; none waits for the byte after it.
    FUZZ_REQUIRE(enters_out_ == line_ends_fed_);
  }
  void end_of_input() {
    decoder_.end_of_input();
    take_keys();
    FUZZ_REQUIRE(enters_out_ == line_ends_fed_);
    // Nothing is left over: the next byte, a plain letter, is the only key it gives.
    decoder_.feed('A');
    FUZZ_REQUIRE(decoder_.has_key() && is_character(decoder_.take_key(), 'A'));
    FUZZ_REQUIRE(!decoder_.has_key());
  }

 private:
  void take_keys() {
    while (decoder_.has_key()) {
      key k = decoder_.take_key();
      FUZZ_REQUIRE(k.type != key::kind::end_of_input);
      if (is_character(k, enter_code)) ++enters_out_;
    }
  }

  seq::platform::redirected_byte_decoder decoder_;
  unsigned char previous_ = 0;
  long line_ends_fed_ = 0;
  long enters_out_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  terminal_check terminal;
  redirected_check redirected;
  for (const burst& b : bursts_of(data, size)) {
    for (unsigned char byte : b.bytes) {
      terminal.feed(byte);
      redirected.feed(byte);
    }
    if (b.pause_after) terminal.pause();
  }
  terminal.pause();  // the input ends: no further byte comes within the wait
  redirected.end_of_input();
  return 0;
}
