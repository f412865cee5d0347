/*
 * Looks fonts up through coretext and hands back shared font references, with null standing for a
 * font that is not there. The lookups by name and by family compare what coretext returned with
 * what was asked, since it may answer with a substitute. The monospaced font builds on the family
 * lookup and falls back to the system fonts, and the colours are fixed values.
 */
#include "macshim/appkit/fonts.hpp"

#include <algorithm>

namespace macshim::appkit {
namespace {

// Folds only A to Z, so "menlo-BOLD" equals "Menlo-Bold", while bytes outside ASCII must match
// exactly. Strings of different lengths are unequal.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

FontRef FontWithName(std::string_view name, double size) {
  if (name.empty()) return nullptr;
  FontRef f = coretext::CreateWithName(name, size);
  // Without this check a substitute would pass for the requested font; either of the two names is
  // enough.
  if (!f || !(EqualFoldASCII(f->PostScriptName(), name) || EqualFoldASCII(f->FullName(), name))) return nullptr;
  return f;
}

FontRef FontManagerFont(std::string_view family, bool bold_trait, int weight, double size) {
  if (family.empty()) return nullptr;
  FontRef f = coretext::CreateWithFamily(family, size);
  if (!f || !EqualFoldASCII(f->FamilyName(), family)) return nullptr;
  // A failed bold lookup is not an error: control falls through to the regular face.
  if (bold_trait || weight >= 9) {
    if (FontRef b = coretext::CopyWithSymbolicTraits(f, coretext::kBoldTrait, coretext::kBoldTrait)) return b;
  }
  return f;
}

FontRef ConvertToBold(const FontRef& font) {
  if (!font) return nullptr;
  if (FontRef b = coretext::CopyWithSymbolicTraits(font, coretext::kBoldTrait, coretext::kBoldTrait)) return b;
  return font;
}

bool HasBoldTrait(const FontRef& font) { return font && (font->SymbolicTraits() & coretext::kBoldTrait); }

FontRef SystemFont(double size) { return coretext::CreateUIFont(coretext::UIFontType::kSystem, size); }
FontRef BoldSystemFont(double size) { return coretext::CreateUIFont(coretext::UIFontType::kEmphasizedSystem, size); }

FontRef MonospacedSystemFont(double size, bool bold) {
  FontRef f = FontManagerFont("DejaVu Sans Mono", bold, bold ? 9 : 5, size);
  if (f) return f;
  return bold ? BoldSystemFont(size) : SystemFont(size);
}

// The 122.0 keeps the division in floating point; 122 / 255 in integers would give 0.
layers::Color SystemBlueColor() { return {0.0, 122.0 / 255, 1.0, 1.0}; }
layers::Color SystemGrayColor() { return {142.0 / 255, 142.0 / 255, 147.0 / 255, 1.0}; }
layers::Color SystemYellowColor() { return {1.0, 204.0 / 255, 0.0, 1.0}; }
layers::Color SystemPurpleColor() { return {175.0 / 255, 82.0 / 255, 222.0 / 255, 1.0}; }
layers::Color WindowBackgroundColor() { return {236.0 / 255, 236.0 / 255, 236.0 / 255, 1.0}; }
layers::Color LabelColor() { return {0.0, 0.0, 0.0, 0.85}; }
layers::Color SelectedTextBackgroundColor() { return {179.0 / 255, 215.0 / 255, 1.0, 1.0}; }

}  // namespace macshim::appkit
