// The text store's use, for the shared operations' tests.
#pragma once

#include <cstddef>

namespace seq {

// Bytes held by live text values, counted against text_store_size.
std::size_t text_store_in_use();

}  // namespace seq
