// Fonts and line layout of the stand-in, shaped after the platform's text
// library: fonts made by name, by family or as the system's user-interface
// font, copies with symbolic traits, glyphs, advances, kerning and glyph
// boxes, and one-line layout with typographic bounds. It is the one source
// of text metrics for everything native that measures or draws text.
//
// The stand-in's installed fonts are a fixed catalogue of the platform's
// family names laid over the DejaVu faces (Debian's fonts-dejavu-core):
// the system font and Helvetica Neue over DejaVu Sans, Times New Roman over
// DejaVu Serif, Menlo over DejaVu Sans Mono, and the three DejaVu families
// under their own names. Metrics are read with FreeType in font units and
// scaled linearly, unhinted, as the platform lays text out.
//
// As on the platform, a font asked for by an unknown name or family is not
// refused: the substitute (the system font's regular face) comes back under
// its own names, and callers that care compare names. Without any font file
// the font constructors answer null.
//
// Thread-safe; fonts are immutable values shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macshim::coretext {

using Glyph = std::uint16_t;
// The glyph of a character no font draws (controls): it has no advance.
inline constexpr Glyph kNullGlyph = 0xFFFF;

// Symbolic traits.
inline constexpr std::uint32_t kItalicTrait = 1u << 0;
inline constexpr std::uint32_t kBoldTrait = 1u << 1;
inline constexpr std::uint32_t kMonoSpaceTrait = 1u << 10;

// The size a font gets when asked for one that is not above 0.
inline constexpr double kDefaultSize = 12.0;

// A glyph's box in points, y upwards from the baseline.
struct GlyphBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Face;  // one font file, private to coretext.cpp

class Font {
 public:
  Font(std::shared_ptr<const Face> face, double size);

  const std::string& PostScriptName() const;
  const std::string& FullName() const;
  const std::string& FamilyName() const;
  // The font file the face is read from (for renderers that draw glyphs).
  const std::string& FilePath() const;
  double Size() const { return size_; }
  std::uint32_t SymbolicTraits() const;

  // Line metrics in points: ascent above the baseline, descent below it
  // (positive), and the line gap.
  double Ascent() const;
  double Descent() const;
  double Leading() const;

  // The glyph the font maps the character to; 0 (the missing-glyph box)
  // when it has none.
  Glyph GlyphForCharacter(char32_t c) const;
  // Horizontal advance in points; 0 for kNullGlyph.
  double Advance(Glyph glyph) const;
  // The pair adjustment between two glyphs in points (usually negative).
  double Kerning(Glyph left, Glyph right) const;
  GlyphBox BoundingBox(Glyph glyph) const;

  const Face& face() const { return *face_; }

 private:
  std::shared_ptr<const Face> face_;
  double size_;
};
using FontRef = std::shared_ptr<const Font>;

// The face whose PostScript or full name equals the name, ignoring ASCII
// letter case; else the substitute. Null only without any font.
FontRef CreateWithName(std::string_view name, double size);
// The regular face of the family (a font descriptor naming only the
// family); else the substitute.
FontRef CreateWithFamily(std::string_view family, double size);
enum class UIFontType { kSystem, kEmphasizedSystem };
FontRef CreateUIFont(UIFontType type, double size);
// The face of the same family whose traits, under mask, equal value; null
// when the family has none.
FontRef CopyWithSymbolicTraits(const FontRef& font, std::uint32_t value, std::uint32_t mask);

// The families installed, in catalogue order.
std::vector<std::string> FamilyNames();

// A run of glyphs drawn with one font.
struct Run {
  FontRef font;
  std::vector<Glyph> glyphs;
  std::vector<double> positions;     // each glyph's x from the line's origin
  std::vector<std::size_t> offsets;  // each glyph's first byte in the text
  double width = 0;
};

// One laid-out line. Characters the font lacks take the first installed
// face that has them (the cascade), else the font's missing-glyph box.
struct Line {
  std::vector<Run> runs;
  double width = 0;    // the sum of advances and kerning
  double ascent = 0;   // the largest of the runs' fonts; 0 for an empty line
  double descent = 0;
  double leading = 0;
};

// Lays out text (UTF-8) in the font. None when the text is not valid
// UTF-8 or there is no font.
std::optional<Line> CreateLine(std::string_view text, const FontRef& font);

// Whether text is well-formed UTF-8 (what a string object accepts).
bool IsValidUTF8(std::string_view text);

// Tests: reads the font files from dir instead (a folder without them is a
// system without fonts); an empty dir restores the default folder.
void SetFontDirectoryForTesting(std::string dir);

}  // namespace macshim::coretext
