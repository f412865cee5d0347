// The lines helper's request: a 100-byte little-endian header ("MRL1", the
// writer's build version, the image size, the region it shows in screen
// points, a time-out and a language) followed by the image's RGBA rows.
// The parent writes it; the child reads it from its standard input, which
// is outside input: every field is checked before anything is allocated
// for it or trusted.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/image/image.hpp"

namespace mivo::vision {

inline constexpr std::size_t kLinesHeaderSize = 100;
// The most pixels a request may carry: 11520 × 11520.
inline constexpr std::uint64_t kMaxLinesPixels = 132'710'400;
// The longest side a request's image may have: the most a capture makes.
// The pixel count alone would let through images one pixel high and
// millions wide, which the recogniser cannot take.
inline constexpr std::uint32_t kMaxLinesSide = 32'768;
// The largest coordinate or size of a request's region, in points: far
// beyond any desktop, near enough for every later computation to stay
// exact.
inline constexpr double kMaxLinesRegionPoints = 1e7;

struct LinesHeader {
  std::array<char, 4> magic{'M', 'R', 'L', '1'};
  std::array<std::uint8_t, 32> version{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double x = 0;  // the region the image shows, in screen points
  double y = 0;
  double w = 0;
  double h = 0;
  std::int64_t timeout_ms = 0;
  std::array<std::uint8_t, 16> language{};

  // The language up to its first zero byte; empty for none.
  std::string Language() const;
  // The time-out the reader gets: at least 1 ms.
  std::int64_t ReaderTimeoutMS() const { return timeout_ms > 0 ? timeout_ms : 1; }
};

// A build version as the header carries it: its first 32 bytes, the rest
// zero.
std::array<std::uint8_t, 32> VersionField(std::string_view version);

// The region of a request: a rectangle of doubles in screen points.
struct LinesRegion {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// The whole request for image showing region. INTERNAL "failed to write the
// read request" when the image does not hold the pixels its size promises
// or is larger than a request may be (kMaxLinesPixels, kMaxLinesSide).
Result<std::vector<std::uint8_t>> EncodeLinesRequest(const image::Image& image, const LinesRegion& region,
                                                     std::int64_t timeout_ms, std::string_view language,
                                                     std::string_view version);

struct LinesRequest {
  LinesHeader header;
  image::Image image;  // width × height, tight rows
};

// Reads one request written by the given build version. Refusals are
// INVALID_INPUT: "failed to read the request header", "the request is not a
// text lines request", "the request comes from another build of mivo",
// "the request's image size is out of range" (no pixels, more than
// kMaxLinesPixels, or a side longer than kMaxLinesSide), "the request's region is out
// of range" (not finite, negative sizes, or beyond kMaxLinesRegionPoints),
// "the request's pixels were cut short". Bytes after the pixels are not
// read. Pixels are read in bounded steps, so a request that announces a
// large image but ends early never makes the reader hold the whole size.
Result<LinesRequest> ReadLinesRequest(std::istream& in, std::string_view version);

}  // namespace mivo::vision
