// Pixel measurements of one recognised word: where its ink lies, where each
// of its characters lies, the colour behind it and how far the nearest rule
// lines above and below it are. Pure integer arithmetic on one RGBA copy of
// the picture with fixed thresholds; nothing here allocates per word beyond
// the result and nothing can fail (a missing copy or an empty box gives the
// values for nothing found).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo::vision::native {

// The picture's pixels: width × height, 4 bytes each (red, green, blue,
// alpha), rows top first, 4 × width bytes per row. pix null: no copy.
struct PixelCopy {
  const std::uint8_t* pix = nullptr;
  int width = 0;
  int height = 0;
};

// A word's rectangle in pixels, top-left origin.
struct WordBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The columns sampled across the word's line when looking for rules.
struct LineSamples {
  int raw_left = 0;   // the line's pixel edges before clamping
  int raw_right = 0;
  int left = 0;       // max(raw_left, 0)
  int right = 0;      // min(raw_right, width)
  int step = 1;       // at least 1
};

// A range of columns: start and length (or width) in pixels.
struct ColumnRange {
  int start = 0;
  int length = 0;
  bool operator==(const ColumnRange&) const = default;
};

struct WordPixels {
  std::optional<ColumnRange> ink;                    // the word's ink extent
  std::optional<std::vector<ColumnRange>> characters;  // one per character
  std::uint32_t background = 0;  // 0xRRGGBB, low four bits of each channel zero
  int border_above = 0;          // pixels up to the nearest rule; 0 for none
  int border_below = 0;
  bool operator==(const WordPixels&) const = default;
};

// Measures one word of n characters (at least 1). vision_columns, when
// given, holds n column ranges from the recogniser's character boxes (a word
// of wide characters); radius is how far from a midpoint between two such
// characters a gap column is looked for.
WordPixels MeasureWordPixels(const PixelCopy& copy, const WordBox& box, const LineSamples& line, int n,
                             const std::vector<ColumnRange>* vision_columns, int radius);

// The luma of a pixel: (299 r + 587 g + 114 b) / 1000, integer division.
inline int Luma(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }

}  // namespace mivo::vision::native
