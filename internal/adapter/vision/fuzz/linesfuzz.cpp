/*
 * Turns one byte string into one check of the request reader or the answer reader and reports the
 * first broken rule as text. Requests are read, held against the size and region limits, and
 * written back; answers are decoded, grouped, encoded and decoded again. Two of the routes put a
 * matching header start in front of the input, so that arbitrary bytes reach the later fields.
 * Refusals are checked too: one with an unexpected message counts as a failure.
 */
#include "internal/adapter/vision/fuzz/linesfuzz.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string_view>

#include "internal/adapter/vision/linepieces.hpp"
#include "internal/adapter/vision/linesrequest.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::vision::fuzz {

namespace {

// Messages are compared whole, so a change of wording in the reader has to be repeated here.
const std::set<std::string, std::less<>> kRefusals = {
    "failed to read the request header",          "the request is not a text lines request",
    "the request comes from another build of mivo", "the request's image size is out of range",
    "the request's region is out of range",       "the request's pixels were cut short",
};

std::string CheckRequest(const std::string& bytes) {
  std::istringstream in(bytes);
  auto got = ReadLinesRequest(in, kBuild);
  if (!got) {
    if (got.error().Code() != derrors::kInvalidInput || !kRefusals.contains(got.error().Message())) {
      return "unexpected refusal: " + got.error().Text();
    }
    return "";
  }
  const LinesHeader& h = got->header;
  // Widened before multiplying, since a product taken in 32 bits can wrap: 65536 x 65536 would
  // give 0.
  const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * h.height;
  if (pixels == 0 || pixels > kMaxLinesPixels || h.width > kMaxLinesSide || h.height > kMaxLinesSide) {
    return "accepted an image size out of range";
  }
  if (got->image.pix.size() != pixels * 4 || !got->image.Valid()) return "the image does not hold its pixels";
  for (double v : {h.x, h.y, h.w, h.h}) {
    if (!std::isfinite(v) || std::abs(v) > kMaxLinesRegionPoints) return "accepted a region out of range";
  }
  if (h.ReaderTimeoutMS() < 1) return "a reader time-out below 1 ms";
  // Written back, the request is the bytes that were read, but for any
  // language bytes after the first zero.
  auto again = EncodeLinesRequest(got->image, {h.x, h.y, h.w, h.h}, h.timeout_ms, h.Language(), kBuild);
  if (!again) return "the accepted request does not write back: " + again.error().Text();
  // Input may run on past the request, so no more bytes are compared than the written form has.
  std::string want = bytes.substr(0, again->size());
  // The language field ends before byte 100. For a language of two bytes the fill clears bytes 86
  // to 99, as the writer leaves zeros there.
  const std::size_t lang_end = 84 + h.Language().size();
  std::fill(want.begin() + static_cast<std::ptrdiff_t>(lang_end), want.begin() + 100, '\0');
  if (want.size() != again->size() || std::memcmp(want.data(), again->data(), want.size()) != 0) {
    return "the accepted request writes back to other bytes";
  }
  return "";
}

std::string CheckAnswer(std::string_view json) {
  auto got = DecodePieces(json);
  if (!got) {
    return got.error().Message() == "the text reading helper answered garbled" ? "" : "unexpected error: " + got.error().Text();
  }
  const auto lines = GroupLines(*got);
  std::size_t grouped = 0;
  for (const auto& line : lines) grouped += line.size();
  // Holds because decoding admits just those line numbers that GroupLines keeps.
  if (grouped != got->size()) return "grouping lost pieces";
  auto again = DecodePieces(EncodePieces(*got));
  if (!again || again->size() != got->size()) return "the answer does not read back";
  for (std::size_t i = 0; i < got->size(); ++i) {
    LinePiece a = (*again)[i], b = (*got)[i];
    // Texts of invalid UTF-8 are written with replacements; nothing else
    // may change.
    if (!sorn::unicode::ValidUtf8(b.text)) a.text = b.text;
    if (a != b) return "a piece reads back changed";
  }
  return "";
}

// Gives 44 bytes: 4 of magic, 32 of version padded with zeros, then width and height in the
// machine's own byte order.
std::string Header(std::uint32_t w, std::uint32_t h) {
  std::string out = "MRL1";
  std::string version(32, '\0');
  std::memcpy(version.data(), kBuild, std::strlen(kBuild));
  out += version;
  out.append(reinterpret_cast<const char*>(&w), 4);
  out.append(reinterpret_cast<const char*>(&h), 4);
  return out;
}

}  // namespace

std::string CheckLinesInput(const std::uint8_t* data, std::size_t size) {
  // The switch below reads data[0], so empty input is handled first, as an empty request.
  if (size == 0) return CheckRequest("");
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      return CheckRequest(rest);
    case 1:
      // Cuts the header after magic and version (4 + 32 bytes), so the size fields come from the
      // input as well.
      return CheckRequest(Header(0, 0).substr(0, 36) + rest);
    case 2: {
      // A small image whose size comes from the next byte.
      const std::uint8_t dims = size > 1 ? data[1] : 0;
      // Both sides lie in 1 to 8: a byte of 10 makes a 3 x 2 image. The min keeps substr from
      // throwing when nothing follows the first byte.
      return CheckRequest(Header(1u + dims % 8, 1u + dims / 8 % 8) + rest.substr(std::min<std::size_t>(1, rest.size())));
    }
    default:
      return CheckAnswer(rest);
  }
}

}  // namespace mivo::vision::fuzz
