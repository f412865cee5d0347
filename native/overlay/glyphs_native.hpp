// The glyph cache of grid labels. A label on screen is a small layer tree:
// one label layer holding one layer per character, whose contents is a
// bitmap of that character shared by every label that shows it, and an
// optional badge behind them. Bitmaps are drawn once per font, colour and
// backing scale (a glyph set); the place of each character inside a text
// comes from a line layout, also cached per set. In the steady state a grid
// frame only moves, shows and hides layers.
//
// The OverlayView methods that fill and use the cache are declared with
// the view (view_native.hpp). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "macshim/coretext/coretext.hpp"
#include "macshim/layers/layer.hpp"

namespace mivo::native::overlay {

namespace layers = macshim::layers;
namespace ct = macshim::coretext;
using Color = layers::Color;
using FontRef = ct::FontRef;
using Point = layers::Point;
using Rect = layers::Rect;
using Size = layers::Size;

// One drawn character: its bitmap (with a 2-point margin on every side) and
// the bitmap's size in points.
struct MivoGlyph {
  layers::ImageRef image;
  Size size;
};
using MivoGlyphRef = std::shared_ptr<const MivoGlyph>;

// The layout of one text in one font. Never changes once built.
struct MivoTextLayout {
  Size size;
  std::vector<std::string> characters;  // composed character sequences, in order
  std::vector<std::size_t> locations;   // each one's first UTF-16 index in the text
  std::vector<double> offsets;          // each one's x from the start of the text
};
using MivoTextLayoutRef = std::shared_ptr<const MivoTextLayout>;

// A count-limited cache of layouts by text; beyond the limit the oldest
// entries go first.
class LayoutCache {
 public:
  explicit LayoutCache(std::size_t limit) : limit_(limit) {}
  MivoTextLayoutRef Find(const std::string& text) const;
  void Store(const std::string& text, MivoTextLayoutRef layout);
  std::size_t size() const { return map_.size(); }

 private:
  std::size_t limit_;
  std::unordered_map<std::string, MivoTextLayoutRef> map_;
  std::deque<std::string> order_;
};

inline constexpr std::size_t kLayoutCacheLimit = 4096;
inline constexpr std::size_t kMaxGlyphSets = 16;

// The cache of one font, one colour and one scale.
struct MivoGlyphSet {
  FontRef font;
  Color color;
  double scale = 1;
  std::unordered_map<std::string, MivoGlyphRef> glyphs;  // never evicted
  LayoutCache layouts{kLayoutCacheLimit};
};
using MivoGlyphSetRef = std::shared_ptr<MivoGlyphSet>;

// One label on screen.
class MivoLabelLayer : public layers::Layer {
 public:
  std::string_view ClassName() const override { return "label"; }
  std::string DumpDetails() const override;

  MivoTextLayoutRef layout;
  MivoGlyphSetRef glyph_set;
  MivoGlyphSetRef matched_glyph_set;
  std::int32_t matched_prefix_length = 0;
  std::vector<std::shared_ptr<layers::Layer>> glyph_layers;  // one per character, also sublayers
  std::shared_ptr<layers::Layer> badge;                      // sublayer 0 once made
  std::string text;  // what the label shows, for dumps
};

// Writes, for each of the n UTF-16 indices of text, the x of the first glyph
// of the line that starts there; indices where no glyph starts stay NaN.
void GlyphOffsetsForLine(const ct::Line& line, std::string_view text, double* out, std::size_t n);
// The layout of text from the x of each of its UTF-16 indices: characters
// whose first index has no x are drawn inside the character before them.
MivoTextLayoutRef MakeTextLayout(std::string_view text, const double* xs, double width, double height);

}  // namespace mivo::native::overlay
