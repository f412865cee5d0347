// Read words in their flat form (one record per word or character, with its
// line number) and their grouping into lines; the JSON form in which the
// lines helper answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapter/vision/vision_native.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::vision {

struct LinePiece {
  std::string text;
  double x = 0;  // screen points
  double y = 0;
  double w = 0;
  double h = 0;
  std::int64_t line = 0;
  std::int64_t word = 0;
  std::uint32_t background = 0;
  double border_above = 0;  // points; 0 for none
  double border_below = 0;
  bool operator==(const LinePiece&) const = default;
};

// The pieces of a native result, in record order; none for null.
std::vector<LinePiece> LinePiecesOf(const TextResultRecord* result);

// Lines of pieces: the index is the line number, pieces keep their order,
// unused line numbers stay as empty lines. Bounds round to whole points
// (halves away from zero); a border above 0 is at least 1. Pieces whose
// line number is negative or not below kMaxLines are left out, and
// coordinates are held to the range of whole points.
inline constexpr std::int64_t kMaxLines = 100'000;
std::vector<ports::TextLine> GroupLines(const std::vector<LinePiece>& pieces);

// One JSON array of piece objects followed by a newline.
std::string EncodePieces(const std::vector<LinePiece>& pieces);
// The helper's answer: a JSON array of piece objects with every key of its
// type. Numbers must be finite, coordinates within kMaxLinesAnswerPoints,
// line numbers in [0, kMaxLines) and word numbers not negative.
inline constexpr double kMaxLinesAnswerPoints = 1e9;
Result<std::vector<LinePiece>> DecodePieces(std::string_view json);

}  // namespace mivo::vision
