// The stand-in for the platform's vision framework: text recognition and
// rectangle detection requests performed on an image.
//
// Both requests start from the picture's layout (page.hpp): the lines of
// text, kept apart where a rule, a border or a wide gap parts them, and the
// regions whose outline is a rectangle. Text recognition then reads each
// line on Tesseract, one engine per line being read; rectangle detection
// keeps the rectangles its settings ask for.
//
// Requests are shared objects: the thread that performs them and a thread
// that cancels them may hold one at the same time. Perform runs on the
// calling thread; a request also works on threads of its own, one per core
// the process may use (or `workers`), and joins them before it returns.
// What a request answers is the same for any number of threads. Each line
// being read takes one recognition engine for itself (engines are kept for
// the next request), so concurrent readings never share an engine. A
// cancelled request stops within the line the engines are reading.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"

namespace macshim::vision {

// A rectangle normalised to the image: 0 to 1 on both axes, origin at the
// bottom left.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NormalizedRect&) const = default;
};

// The recognised text of one line and where each part of it lies.
class RecognizedText {
 public:
  RecognizedText() = default;
  // A candidate without character boxes, as tests make them.
  explicit RecognizedText(std::string text, float confidence = 1)
      : string_(std::move(text)), confidence_(confidence) {}

  const std::string& String() const { return string_; }
  float Confidence() const { return confidence_; }
  // The box of the characters in the byte range [start, start + length) of
  // String(); a range of blanks alone gives the gap between its neighbours.
  // None for an empty range, one past the end, or one without characters.
  std::optional<NormalizedRect> BoundingBoxForRange(std::size_t start, std::size_t length) const;

 private:
  friend class TextBuilder;
  struct Glyph {
    std::size_t start = 0;  // byte range within string_
    std::size_t end = 0;
    NormalizedRect box;
  };
  std::string string_;
  float confidence_ = 0;
  std::vector<Glyph> glyphs_;  // in string order
};

// One recognised line.
struct TextObservation {
  NormalizedRect bounding_box;
  float confidence = 0;  // 0 to 1
  std::vector<RecognizedText> candidates;  // best first; at most one here

  // The best count candidates (fewer when there are fewer).
  std::vector<const RecognizedText*> TopCandidates(std::size_t count) const;
};

struct NormalizedPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NormalizedPoint&) const = default;
};

// A rectangle found on the picture: its corners and the box around them,
// normalised like NormalizedRect.
struct RectangleObservation {
  NormalizedRect bounding_box;
  NormalizedPoint top_left;
  NormalizedPoint top_right;
  NormalizedPoint bottom_left;
  NormalizedPoint bottom_right;
  float confidence = 0;  // 0 to 1
  bool operator==(const RectangleObservation&) const = default;
};

enum class RecognitionLevel : int { kAccurate = 0, kFast = 1 };

class Request {
 public:
  virtual ~Request() = default;
  // Asks a running perform to stop early; the request then reports an
  // error and no results. Any thread may call it, at any time.
  void Cancel() { canceled_.store(true, std::memory_order_relaxed); }
  bool Canceled() const { return canceled_.load(std::memory_order_relaxed); }

  // The threads a perform works on, the calling one included; 0 for one
  // per core the process may use. The answer does not depend on it: tests
  // set it to show that.
  int workers = 0;

 private:
  friend bool Perform(bitmap::ImageRef image, const std::vector<std::shared_ptr<Request>>& requests,
                      std::string* error);
  virtual bool Run(bitmap::ImageRef image, std::string* error) = 0;
  std::atomic<bool> canceled_{false};
};

class TextRequest : public Request {
 public:
  RecognitionLevel recognition_level = RecognitionLevel::kAccurate;
  bool uses_language_correction = true;
  bool automatically_detects_language = false;
  // Language codes ("en-US", "zh-Hans", ...), most wanted first; only the
  // codes of SupportedLanguages() are used, and English when none is.
  std::vector<std::string> recognition_languages;
  // Lines lower than this fraction of the image's height are left out.
  float minimum_text_height = 0;

  // The lines found in reading order (rows from the top, each left to
  // right); none before a perform and after a failed one.
  const std::optional<std::vector<TextObservation>>& Results() const { return results_; }

 private:
  bool Run(bitmap::ImageRef image, std::string* error) override;
  std::optional<std::vector<TextObservation>> results_;
};

// Finds rectangles, square-cornered or rounded, filled or outlined, that
// lie wholly on the picture: those whose shorter side is at least
// minimum_size times the picture's shorter side and whose width over
// height lies within the aspect range, the most confident first, at most
// maximum_observations of them (0 for no limit).
class RectangleRequest : public Request {
 public:
  int maximum_observations = 1;
  float minimum_size = 0.2F;
  float minimum_aspect_ratio = 0.5F;
  float maximum_aspect_ratio = 1;

  const std::optional<std::vector<RectangleObservation>>& Results() const { return results_; }

 private:
  bool Run(bitmap::ImageRef image, std::string* error) override;
  std::optional<std::vector<RectangleObservation>> results_;
};

// Performs every request on the image in order, on the calling thread.
// False with a message when the image is missing or a request failed or
// was cancelled; the requests before it keep their results.
bool Perform(bitmap::ImageRef image, const std::vector<std::shared_ptr<Request>>& requests,
             std::string* error);

// The language codes the installed recognition data can read, in the order
// of the built-in table.
std::vector<std::string> SupportedLanguages();

// The user's preferred languages ("en-GB", "zh-HK", ...), most preferred
// first. They start from the LANGUAGE or LANG environment variable; tests
// set them.
std::vector<std::string> PreferredLanguages();
void SetPreferredLanguages(std::vector<std::string> languages);

}  // namespace macshim::vision
