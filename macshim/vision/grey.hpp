// What both requests of the vision stand-in start from: the picture in
// grey, and the threads a request works on. Internal to the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/vision.hpp"

namespace macshim::vision::internal {

// A picture as 8-bit grey on white.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  std::vector<std::uint8_t> pix;
  page::Grey View() const { return {pix.data(), width, height, bytes_per_row}; }
};

// The image as grey, enlarged factor times (1: at its own size); none when
// it cannot be drawn.
std::optional<GreyImage> Grey(bitmap::ImageRef image, int factor);

// A box of the picture's pixels (top-left origin) normalised to it.
NormalizedRect Normalize(int left, int top, int right, int bottom, int width, int height);

// The threads a request works on: its own count, else one per core the
// process may use.
int Workers(const Request& request);

}  // namespace macshim::vision::internal
