// Time per call of the conversions and the console operations a walk leans on: the
// number text of a frame number, the number scan of an answer, a frame file name, and
// printing a line to the screen and to the byte stream.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/number_text.hpp"
#include "support/memory_screen.hpp"
#include "walk/frames.hpp"

namespace {

using namespace seq;

// Frame numbers of every shape the number text has: whole, fractional, negative, and
// both exponent forms.
constexpr std::array<float, 6> numbers{42.0f, 999.0f, 9.5f, -5.0f, 16777216.0f, 1.5e-7f};

void number_text_of(benchmark::State& state) {
  const float x = numbers[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(number_text(x));
  state.SetLabel(std::string(number_text(x).bytes()));
}
BENCHMARK(number_text_of)->DenseRange(0, numbers.size() - 1);

// Answers as typed: whole, fractional, with an exponent, hexadecimal, with blanks.
constexpr std::array<std::string_view, 5> answers{"42", "999.5", "-1E10", "&H1F", "1 2 3"};

void scan_number_of(benchmark::State& state) {
  const std::string_view t = answers[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(scan_number(t, precision::single));
  state.SetLabel(std::string(t));
}
BENCHMARK(scan_number_of)->DenseRange(0, answers.size() - 1);

void frame_file_name_of(benchmark::State& state) {
  const text stem("ANIM"), extension("TGA");
  float frame = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame_file_name(stem, frame, extension));
    frame = frame < 999 ? frame + 1 : 1;
  }
}
BENCHMARK(frame_file_name_of);

const text report_line("FRAME SEQUENCE REVERSED TO IMAGE SEQENCE REVS");

// On an 80 by 25 in-memory screen. The screen is cleared every 20 lines, as a walk
// clears it after every frame, so that what is timed is the console and not the
// memory screen's scrolling.
void print_line_to_screen(benchmark::State& state) {
  testing::memory_screen screen;
  console_start({&screen, true, true, nullptr});
  clear_screen();
  int lines = 0;
  for (auto _ : state) {
    print_line(report_line);
    if (++lines == 20) {
      clear_screen();
      lines = 0;
    }
  }
}
BENCHMARK(print_line_to_screen);

// To the byte stream, the destination when standard output is redirected; the sink
// only counts what it is given.
void print_line_to_stream(benchmark::State& state) {
  std::size_t written = 0;
  console_start({&platform::absent_display(), false, false, [&written](std::string_view bytes) {
                   written += bytes.size();
                   return platform::sys_error{};
                 }});
  for (auto _ : state) print_line(report_line);
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<long long>(written));
}
BENCHMARK(print_line_to_stream);

void print_number_line_to_stream(benchmark::State& state) {
  std::size_t written = 0;
  console_start({&platform::absent_display(), false, false, [&written](std::string_view bytes) {
                   written += bytes.size();
                   return platform::sys_error{};
                 }});
  for (auto _ : state) print_number_line(999.0f);
  benchmark::DoNotOptimize(written);
}
BENCHMARK(print_number_line_to_stream);

}  // namespace

BENCHMARK_MAIN();
