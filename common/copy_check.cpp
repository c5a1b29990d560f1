#include "common/copy_check.hpp"

#include "common/run_options.hpp"
#include "platform/cp437.hpp"
#include "platform/files.hpp"

namespace seq {

bool copy_landed(const text& source, const text& target) {
  if (dry_run()) return true;  // no copy was made, and none is to be checked
  return platform::copy_is_on_disk(platform::cp437_to_utf8(source.bytes()),
                                   platform::cp437_to_utf8(target.bytes()));
}

}  // namespace seq
