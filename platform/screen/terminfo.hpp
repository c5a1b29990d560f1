// What a terminal can do, looked up in the terminfo database (ncurses' libtinfo) for
// its TERM. Only the strings the display sends are read; padding ("$<5>") is taken out,
// since the display writes to terminal emulators and consoles, which need none. The
// strings it formats are checked first: libtinfo formats a string with whatever kinds of
// arguments the string names, so one that names a string where the display passes a
// number would have it read the number as an address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace seq::platform {

// Each string as terminfo holds it, empty where the terminal lacks the capability.
// Parameterised ones are formatted with format_capability.
struct terminal_capabilities {
  std::string cursor_address;           // cup: row, column (from 0)
  std::string scroll_region;            // csr: top row, bottom row (from 0)
  std::string scroll_forward;           // ind, else a line feed
  std::string save_cursor;              // sc
  std::string restore_cursor;           // rc
  std::string autowrap_on;              // smam
  std::string autowrap_off;             // rmam
  std::string attributes_off;           // sgr0
  std::string foreground;               // setaf: colour number
  std::string background;               // setab: colour number
  std::string cursor_invisible;         // civis
  std::string cursor_normal;            // cnorm
  std::string cursor_style;             // Ss: DECSCUSR's parameter
  std::string erase_to_line_end;        // el
  std::string clear_whole_screen;       // clear: erases and homes the cursor
  std::string cursor_position_request;  // u7
  std::string bell;                     // bel
  int columns = 0;                      // cols, 0 when unknown
  int lines = 0;                        // lines, 0 when unknown
};

// The entry for `term`, read for the terminal on fd; nothing when TERM is unset or empty,
// the database has no entry for it, or the entry lacks what the display cannot do
// without: cursor addressing (cup), a scroll region (csr), saving and restoring the
// cursor around a change of region (sc, rc) and erasing a row (el). "dumb" and the
// other generic and hard-copy entries have no cup. A parameterised string that fails
// takes_numbers_only for the numbers the display gives it (two for cup and csr, one
// for setaf, setab and Ss) counts as missing: a cup or csr that fails makes the entry
// none, a colour or cursor-shape string that fails is left empty.
std::optional<terminal_capabilities> capabilities_for(const char* term, int fd);

// A parameterised capability with its parameters, padding taken out. Empty, without
// asking libtinfo, for a capability that fails takes_numbers_only(capability, 2).
std::string format_capability(const std::string& capability, int first, int second = 0);

// Whether `capability` is a string of terminfo's parameter language that can be
// formatted from `parameters` numbers: every "%" in it starts one of the language's
// sequences (%% %c %d %o %x %X with printf flags, width and precision, %p1 to %p9,
// %P and %g with a variable a-z or A-Z, %'c', %{nn}, the operators + - * / m & | ^ = >
// < A O ! ~, %i and the conditionals ? t e ;), none of them takes a string (%s, %l),
// and no %pN names a parameter above `parameters`. Text outside "%" sequences, padding
// ("$<5>") included, passes as it stands. Pure: looks at nothing but its arguments.
bool takes_numbers_only(std::string_view capability, int parameters);

}  // namespace seq::platform
