// Runs a fuzz target's LLVMFuzzerTestOneInput once over each file of its seed corpus,
// as libFuzzer does before it starts to mutate. Linked in place of libFuzzer in a build
// without it, so that every seed is tried by the ordinary test run. Each argument is a
// file or a directory of files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_named_by(const fs::path& argument) {
  if (!fs::is_directory(argument)) return {argument};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argument))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // the same order on every run
  return files;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> named = inputs_named_by(argv[i]);
    files.insert(files.end(), named.begin(), named.end());
  }
  // A corpus that went missing must not pass as a run with nothing wrong.
  if (files.empty()) {
    std::fprintf(stderr, "no input to run\n");
    return 1;
  }
  for (const fs::path& file : files) {
    std::vector<std::uint8_t> bytes = bytes_of(file);
    std::printf("%s (%zu bytes)\n", file.filename().c_str(), bytes.size());
    std::fflush(stdout);  // the input that aborts is the last one named
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs run, every property held\n", files.size());
  return 0;
}
