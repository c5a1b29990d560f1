// Frames of a walk as ranges, as standard error names them: "5-6, 17", a range being
// frames the walk took one after the other, each frame by its number text (2.5, -3,
// 1E+07).
#pragma once

#include <string>
#include <vector>

namespace seq {

class frame_ranges {
 public:
  // Adds the frame that the walk took as its `index`th (counting from 0), in the walk's
  // order: it lengthens the last range when the frame before it in the walk is there.
  void add(long index, float frame);
  long count() const { return count_; }
  // "5-6, 17"; empty when there is none.
  std::string text() const;
  // "frame 7", "frames 5-6, 17"; empty when there is none.
  std::string frames_text() const;

 private:
  struct range {
    float first;
    float last;
    long last_index;
    long length;
  };
  std::vector<range> ranges_;
  long count_ = 0;
};

}  // namespace seq
