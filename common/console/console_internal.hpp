// What the console's tests look at and nothing else calls: marked for tests alone.
#pragma once

namespace seq {

// Whether the function-key row is switched on (switch_function_key_row, Ctrl-T).
bool function_key_row_on();

}  // namespace seq
