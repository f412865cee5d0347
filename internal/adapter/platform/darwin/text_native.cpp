/*
 * Measures one line of text by choosing a font, making it bold if asked, laying the line out and
 * adding up its metrics. The outputs are written only after every step has succeeded.
 */
#include "internal/adapter/platform/darwin/text_native.hpp"

#include <string_view>

#include "macshim/coretext/coretext.hpp"
#include "sorn/unicode/unicode.hpp"

namespace ct = macshim::coretext;

namespace {

// Whether the font is the one asked for, rather than the system's
// substitute for a name it does not know.
bool IsFontNamed(const ct::FontRef& font, std::string_view name) {
  if (!font) return false;
  return sorn::unicode::EqualFold(name, font->PostScriptName()) || sorn::unicode::EqualFold(name, font->FullName()) ||
         sorn::unicode::EqualFold(name, font->FamilyName());
}

// Tries the name as a font name, then as a family. Each result must carry the requested name,
// ignoring case, or it is taken for a substitute and the system font is used.
ct::FontRef ChooseFont(std::string_view family, bool bold, double size) {
  if (!family.empty()) {
    if (ct::FontRef f = ct::CreateWithName(family, size); IsFontNamed(f, family)) return f;
    if (ct::FontRef f = ct::CreateWithFamily(family, size); IsFontNamed(f, family)) return f;
  }
  return ct::CreateUIFont(bold ? ct::UIFontType::kEmphasizedSystem : ct::UIFontType::kSystem, size);
}

}  // namespace

extern "C" bool MivoMeasureText(const char* text, const char* family, bool bold, double* width, double* height,
                                double size) {
  // Written as a negation so that a NaN size is refused as well.
  if (!(size > 0) || !text || !width || !height) return false;
  const std::string_view s(text);
  if (!ct::IsValidUTF8(s)) return false;
  ct::FontRef font = ChooseFont(family ? std::string_view(family) : std::string_view(), bold, size);
  if (!font) return false;
  // A named font may come back regular. If no bold variant can be made, the regular font is kept
  // and measured.
  if (bold && !(font->SymbolicTraits() & ct::kBoldTrait)) {
    if (ct::FontRef b = ct::CopyWithSymbolicTraits(font, ct::kBoldTrait, ct::kBoldTrait)) font = std::move(b);
  }
  const auto line = ct::CreateLine(s, font);
  if (!line) return false;
  *width = line->width;
  *height = line->ascent + line->descent + line->leading;
  return true;
}
