// Writes a sample image sequence: one uncompressed 24-bit TGA file per frame, showing
// the frame number as digits above a bar whose length grows with the number, so an
// image viewer shows the order of the frames.
//
//   make_frames DIR STEM FIRST LAST [EXT] [--size BYTES]
//
// Frame names follow the programs' rule for whole numbers: STEM0001.TGA. --size picks
// an image height so that each file is about BYTES long (for benchmarks).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/frame_names.hpp"

namespace {

constexpr int glyph_width = 3, glyph_height = 5;
// Digits 0-9, five rows of three pixels each, top row first.
constexpr const char* glyphs[10][glyph_height] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {"..#", "..#", "..#", "..#", "..#"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},
};

struct image {
  int width, height;
  std::vector<std::uint8_t> bgr;  // top row first
  void set(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = b, p[1] = g, p[2] = r;
  }
};

void draw_digits(image& im, int number, int scale) {
  std::string digits = std::to_string(number);
  int x0 = scale;
  for (char d : digits) {
    for (int gy = 0; gy < glyph_height; ++gy)
      for (int gx = 0; gx < glyph_width; ++gx)
        if (glyphs[d - '0'][gy][gx] == '#')
          for (int y = 0; y < scale; ++y)
            for (int x = 0; x < scale; ++x)
              im.set(x0 + gx * scale + x, scale + gy * scale + y, 255, 255, 255);
    x0 += (glyph_width + 1) * scale;
  }
}

void draw_bar(image& im, int number, int last, int scale) {
  int length = last > 0 ? im.width * number / last : im.width;
  for (int y = (glyph_height + 2) * scale; y < (glyph_height + 4) * scale; ++y)
    for (int x = 0; x < length; ++x) im.set(x, y, 0, 200, 255);
}

image frame_image(int number, int last, int width, int height) {
  image im{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::uint8_t shade = static_cast<std::uint8_t>(40 + (number * 37) % 120);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) im.set(x, y, shade, 40, 255 - shade);
  int scale = width / 40 > 0 ? width / 40 : 1;
  draw_digits(im, number, scale);
  draw_bar(im, number, last, scale);
  return im;
}

bool write_tga(const std::string& path, const image& im) {
  std::uint8_t header[18] = {};
  header[2] = 2;  // uncompressed true colour
  header[12] = im.width & 0xFF, header[13] = im.width >> 8;
  header[14] = im.height & 0xFF, header[15] = im.height >> 8;
  header[16] = 24;
  header[17] = 0x20;  // top-left origin
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
            std::fwrite(im.bgr.data(), 1, im.bgr.size(), f) == im.bgr.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  long size = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--size") {
      size = std::atol(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: make_frames DIR STEM FIRST LAST [EXT] [--size BYTES]\n");
    return 2;
  }
  const std::string& dir = args[0];
  const std::string& stem = args[1];
  int first = std::atoi(args[2].c_str()), last = std::atoi(args[3].c_str());
  std::string ext = args.size() > 4 ? args[4] : "TGA";
  int width = 160, height = 120;
  if (size > 0) {
    width = 64;
    height = static_cast<int>((size - 18 + width * 3 - 1) / (width * 3));
    if (height < 1) height = 1;
  }
  for (int n = first; n <= last; ++n) {
    std::string path = dir + "/" + seq::testing::whole_frame_name(stem, n, ext);
    if (!write_tga(path, frame_image(n, last, width, height))) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
