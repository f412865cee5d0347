// The stand-in for the platform's vision framework: text recognition and
// rectangle detection requests performed on an image. Text recognition runs
// on Tesseract; rectangle detection has no counterpart here and always
// reports no rectangles, so callers fall back as they would on a screen
// without any.
//
// Requests are shared objects: the thread that performs them and a thread
// that cancels them may hold one at the same time. Perform runs on the
// calling thread; a text request on a large image also reads bands of it
// on threads of its own, one per core the process may use, and joins them
// before it returns. Each reading takes one recognition engine for itself
// for as long as it runs (engines are kept for the next request), so
// concurrent readings never share an engine. A cancelled request stops
// within the word the engines are reading.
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

struct RectangleObservation {
  NormalizedRect bounding_box;
  float confidence = 0;
};

enum class RecognitionLevel : int { kAccurate = 0, kFast = 1 };

class Request {
 public:
  virtual ~Request() = default;
  // Asks a running perform to stop early; the request then reports an
  // error and no results. Any thread may call it, at any time.
  void Cancel() { canceled_.store(true, std::memory_order_relaxed); }
  bool Canceled() const { return canceled_.load(std::memory_order_relaxed); }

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

  // The lines found, in the engine's reading order; none before a perform
  // and after a failed one.
  const std::optional<std::vector<TextObservation>>& Results() const { return results_; }

 private:
  bool Run(bitmap::ImageRef image, std::string* error) override;
  std::optional<std::vector<TextObservation>> results_;
};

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
