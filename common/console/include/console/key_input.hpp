// Where the keys come from: standard input, unless a source is put in its place.
#pragma once


#include "keys/keyboard.hpp"

namespace seq {

// For as long as it lives, `keys` is where the keys come from; one made while another
// lives stands in for it until it goes. Declare it after the keys it names.
class key_source_in_use {
 public:
  explicit key_source_in_use(platform::key_source& keys);
  ~key_source_in_use();
  key_source_in_use(const key_source_in_use&) = delete;
  key_source_in_use& operator=(const key_source_in_use&) = delete;

 private:
  friend platform::key_source& key_input();

  platform::key_source& keys_;
  key_source_in_use* before_;
};

// The keys of the source in use; with none, standard input's.
platform::key_source& key_input();

}  // namespace seq
