/*
 * Carries read words between native records, a flat list of pieces, lines with whole-point bounds,
 * and JSON. Coordinates stay doubles in the flat list and in JSON; rounding waits until GroupLines
 * builds the lines. DecodePieces refuses the whole answer at the first bad piece, while GroupLines
 * drops single pieces by line number and holds coordinates to a range, so it can also take pieces
 * that did not come through the decoder.
 */
#include "internal/adapter/vision/linepieces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "internal/geom/saturate.hpp"

namespace mivo::vision {

namespace {

// The nearest whole point, halves away from zero, held to the range a
// rectangle can carry.
int Round(double v) {
  // NaN would pass through the clamp, and neither it nor a double beyond the range of int has a
  // defined conversion. With the clamp first, 1e300 becomes 2^30.
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 1 << 30;
  return static_cast<int>(std::round(std::clamp(v, -kLimit, kLimit)));
}

int Border(double v) {
  // The negated test sends NaN to 0 together with zero and negative values. A border of 0.3 would
  // round to 0 and vanish, so the result is raised to 1.
  if (!(v > 0)) return 0;
  return std::max(1, Round(v));
}

}  // namespace

// Texts are copied, so the list does not depend on the native result staying alive; a null text
// becomes an empty one.
std::vector<LinePiece> LinePiecesOf(const TextResultRecord* result) {
  std::vector<LinePiece> out;
  if (result == nullptr || result->pieces == nullptr) return out;
  for (std::int32_t i = 0; i < result->count; ++i) {
    const TextPieceRecord& r = result->pieces[i];
    out.push_back({r.text != nullptr ? r.text : "", r.x, r.y, r.width, r.height, r.line, r.word, r.background,
                   r.borderAbove, r.borderBelow});
  }
  return out;
}

std::vector<ports::TextLine> GroupLines(const std::vector<LinePiece>& pieces) {
  std::vector<ports::TextLine> lines;
  for (const LinePiece& p : pieces) {
    // The upper limit also bounds the resize below, where a single huge line number would
    // otherwise create that many empty lines.
    if (p.line < 0 || p.line >= kMaxLines) continue;
    if (lines.size() <= static_cast<std::size_t>(p.line)) lines.resize(static_cast<std::size_t>(p.line) + 1);
    // Edges are rounded rather than position and size, so pieces that share an edge still meet.
    // With x = 10.4 and w = 20.4 the edges are 10 and 31, a width of 21, though 20.4 alone rounds
    // to 20. A negative size reverses the edges, which the swaps undo.
    int x0 = Round(p.x), x1 = Round(p.x + p.w), y0 = Round(p.y), y1 = Round(p.y + p.h);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    ports::TextPiece piece;
    piece.text = p.text;
    piece.bounds = {{x0, y0}, {x1, y1}};
    piece.word = geom::ClampToInt(p.word);
    piece.background = p.background;
    piece.border_above = Border(p.border_above);
    piece.border_below = Border(p.border_below);
    lines[static_cast<std::size_t>(p.line)].push_back(std::move(piece));
  }
  return lines;
}

std::string EncodePieces(const std::vector<LinePiece>& pieces) {
  // Starts as an array so that no pieces still give "[]" and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const LinePiece& p : pieces) {
    out.push_back({{"text", p.text},
                   {"x", p.x},
                   {"y", p.y},
                   {"w", p.w},
                   {"h", p.h},
                   {"line", p.line},
                   {"word", p.word},
                   {"background", p.background},
                   {"borderAbove", p.border_above},
                   {"borderBelow", p.border_below}});
  }
  // Invalid UTF-8 from the recogniser is replaced rather than refused.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<std::vector<LinePiece>> DecodePieces(std::string_view json) {
  // The outer message is the same for each refusal, and callers such as the fuzz check compare it;
  // the particular reason goes into the inner error.
  auto garbled = [](std::string why) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "the text reading helper answered garbled",
                                        derrors::Error::Plain(std::move(why))));
  };
  // The last argument turns exceptions off, so a syntax error gives a discarded value instead.
  nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded()) return garbled("the answer is not JSON");
  if (!doc.is_array()) return garbled("the answer is not an array");
  std::vector<LinePiece> out;
  out.reserve(doc.size());
  for (const auto& item : doc) {
    if (!item.is_object()) return garbled("a piece is not an object");
    LinePiece p;
    auto number = [&](const char* key, double& dst, double limit) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_number()) return false;
      dst = it->get<double>();
      return std::isfinite(dst) && std::abs(dst) <= limit;
    };
    auto integer = [&](const char* key, std::int64_t& dst, std::int64_t lo, std::int64_t hi) {
      auto it = item.find(key);
      // A number written with a fraction is refused even if whole, so 1.0 fails as 1.5 does.
      if (it == item.end() || !it->is_number_integer()) return false;
      // Compared while still unsigned, because the conversion to int64 would turn
      // 18446744073709551615 into -1.
      if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) return false;
      dst = it->get<std::int64_t>();
      return dst >= lo && dst <= hi;
    };
    auto text = item.find("text");
    if (text == item.end() || !text->is_string()) return garbled("a piece has no text");
    p.text = text->get<std::string>();
    std::int64_t background = 0;
    if (!number("x", p.x, kMaxLinesAnswerPoints) || !number("y", p.y, kMaxLinesAnswerPoints) ||
        !number("w", p.w, kMaxLinesAnswerPoints) || !number("h", p.h, kMaxLinesAnswerPoints) ||
        !number("borderAbove", p.border_above, kMaxLinesAnswerPoints) ||
        !number("borderBelow", p.border_below, kMaxLinesAnswerPoints)) {
      return garbled("a piece has a position out of range");
    }
    if (!integer("line", p.line, 0, kMaxLines - 1) ||
        !integer("word", p.word, 0, std::numeric_limits<std::int32_t>::max()) ||
        !integer("background", background, 0, 0xFFFFFFFF)) {
      return garbled("a piece has a number out of range");
    }
    // The range check has already held the value to 32 bits, so the cast loses nothing.
    p.background = static_cast<std::uint32_t>(background);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace mivo::vision
