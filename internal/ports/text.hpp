// Process-wide font resolution and text measuring. Overlay management
// resolves configured font names and measures label text through these slots;
// the daemon installs the platform's implementations at start-up, and until
// then inert defaults answer (names pass through, measuring is unsupported).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::ports {

// Text size in points.
struct TextMetrics {
  double width = 0;
  double height = 0;
  bool operator==(const TextMetrics&) const = default;
};

// Maps a configured font name to one the drawing layer can use. Called from
// several threads at once.
class FontResolver {
 public:
  virtual ~FontResolver() = default;
  virtual std::string Resolve(std::string_view name) = 0;
};

// The size a text takes when drawn in a font. Called from several threads at
// once.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual derrors::Result<TextMetrics> Measure(std::string_view text, std::string_view family, double size,
                                               bool bold) = 0;
};

// Installs the process-wide resolver; null installs the pass-through one.
void SetFontResolver(std::shared_ptr<FontResolver> resolver);
// Resolves through the process-wide resolver (called outside the slot's lock,
// so a slow resolver never blocks a replacement).
std::string ResolveFont(std::string_view name);

// Installs the process-wide measurer; null installs the unsupported one,
// which fails with NOT_SUPPORTED "text measurement is not available on this
// platform".
void SetTextMeasurer(std::shared_ptr<TextMeasurer> measurer);
// Measures through the process-wide measurer (called outside the slot's lock).
derrors::Result<TextMetrics> MeasureText(std::string_view text, std::string_view family, double size, bool bold);

}  // namespace mivo::ports
