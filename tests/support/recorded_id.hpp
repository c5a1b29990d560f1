// A file's identity as the run's record spells it ("DEV:INO:SIZE:MTIME:CTIME", nine
// digits of nanoseconds), written here on its own so that the tests check the record
// against a spelling that is not the writer's code.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace seq::testing {

inline std::string recorded_id_of(const struct stat& st) {
  char shown[160];
  std::snprintf(shown, sizeof shown, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return shown;
}

}  // namespace seq::testing
