#pragma once

#include <memory>

#include "weft/text/paragraph/itemizer.h"

struct hb_buffer_t;

namespace weft::text {

/// Turns a request's text into glyphs and clusters. Its buffers are reused from text to text, and
/// hold the last one until the shaper is destroyed.
class Shaper {
 public:
  explicit Shaper(FontLibrary& fonts);
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;
  ~Shaper();

  std::shared_ptr<const ShapedText> shape(const LayoutRequest& request);

 private:
  FontLibrary& fonts_;
  Segmenter segmenter_;
  Itemizer itemizer_;
  hb_buffer_t* buffer_;
};

}  // namespace weft::text
