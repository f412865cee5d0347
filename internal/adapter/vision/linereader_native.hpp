// The line reader behind MivoReadImageLines and MivoReadLines, and the
// pieces of it worth testing alone. Native code only: the adapter reaches
// it through vision_native.hpp.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "internal/adapter/vision/wordpixels_native.hpp"
#include "macshim/vision/vision.hpp"

namespace mivo::vision::native {

// Reads the words of a picture showing bounds: recognition on the global
// queue, the caller waiting until the deadline or the cancel flag. Null
// when the read failed, timed out or was cancelled. May throw when memory
// runs out; the entry points catch it.
TextResultRecord* ReadLinesInImage(macshim::bitmap::ImageRef image, bool accurate,
                                   std::optional<std::string> language, DispatchClock::time_point deadline,
                                   std::int32_t* cancel, MivoRect bounds);

// How a capture ended: with its image, or why without one.
enum class CaptureEnd { kCaptured, kFailed, kTimedOut, kCanceled };

// MivoCaptureDisplayContaining until a deadline rather than for a time-out,
// giving up once cancel (when given) is raised; how it ended goes to end
// (may be null).
MivoImageRef CaptureDisplayContaining(MivoRect rect, MivoRect* display_bounds, DispatchClock::time_point deadline,
                                      std::int32_t* cancel, CaptureEnd* end = nullptr);

// The picture's pixels drawn once as RGBA for the word measurements, and
// the buffer that holds them. When the buffer cannot be had (a picture too
// large for the memory left) the copy is missing and the read goes on
// without pixel measurements; nothing is thrown.
struct OwnedPixelCopy {
  std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer{nullptr, &std::free};
  PixelCopy copy;
};
OwnedPixelCopy PixelCopyOf(macshim::bitmap::ImageRef image);

// The pieces of recognised lines of a picture showing bounds: words, or
// their characters where the pixels tell them apart, with their pixel
// measurements. Null when the result cannot be allocated.
TextResultRecord* PiecesOf(const std::vector<macshim::vision::TextObservation>& observations,
                           macshim::bitmap::ImageRef image, MivoRect bounds);

// The language of the second, accurate pass for Chinese, Japanese or
// Korean text, from the user's preferred languages; none for others.
std::optional<std::string> ChooseRecognitionLanguage(const std::vector<std::string>& preferred);

// Whether the first scalar value of s is a wide (CJK or Hangul) character;
// whether any character of s starts with one.
bool StartsWithWideCharacter(std::string_view s);
bool ContainsWideCharacter(std::string_view s);

// Joins the language pass into the main pass: a line of the language pass
// holding wide characters replaces the main line it overlaps by at least
// half of the smaller box when that line holds none, and is added when it
// overlaps none.
std::vector<macshim::vision::TextObservation> MergeLanguageLines(
    std::vector<macshim::vision::TextObservation> main,
    const std::vector<macshim::vision::TextObservation>& language);

// The words of a line: byte ranges of maximal runs without white space.
struct ByteRange {
  std::size_t start = 0;
  std::size_t length = 0;
  bool operator==(const ByteRange&) const = default;
};
std::vector<ByteRange> SplitWords(std::string_view line);

// The order in which to read boxes (normalised, origin bottom left): line by
// line from the top, left to right within a line. Two boxes share a line
// when their vertical midpoints are closer than half the smaller height to
// the line's first box; boxes with equal keys keep their given order.
std::vector<std::size_t> ReadingOrder(const std::vector<macshim::vision::NormalizedRect>& boxes);

// The winner of the five readings of a small picture (heights 80 to 120):
// the 100-pixel reading unless another is strictly commoner, then the first
// commonest in height order. The empty reading takes part like any other.
std::string VoteReadings(const std::vector<std::string>& readings);

}  // namespace mivo::vision::native
