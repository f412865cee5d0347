// Fonts and named colours of the window kit over macshim/coretext: fonts by
// exact name, the font manager's fonts by family, traits and weight, its
// conversion to bold, the system fonts, and the system colours the overlay
// uses. Thread-safe.
#pragma once

#include <string_view>

#include "macshim/coretext/coretext.hpp"
#include "macshim/layers/drawing.hpp"

namespace macshim::appkit {

using coretext::FontRef;

// The font whose PostScript or full name is the name; null for a name the
// system does not have (no substitute, unlike the text library).
FontRef FontWithName(std::string_view name, double size);
// The font manager's font of an installed family: with the bold trait (or
// a weight of 9 and more) its bold face when it has one, else its regular
// face; null for a family the system does not have.
FontRef FontManagerFont(std::string_view family, bool bold_trait, int weight, double size);
// The font manager's conversion to bold: the family's bold face, or the
// font unchanged when the family has none.
FontRef ConvertToBold(const FontRef& font);
bool HasBoldTrait(const FontRef& font);
FontRef SystemFont(double size);
FontRef BoldSystemFont(double size);
// The monospaced system font (DejaVu Sans Mono here), regular or bold.
FontRef MonospacedSystemFont(double size, bool bold);

// The system colours.
layers::Color SystemBlueColor();
layers::Color SystemGrayColor();
layers::Color SystemYellowColor();
layers::Color SystemPurpleColor();
layers::Color WindowBackgroundColor();
layers::Color LabelColor();
layers::Color SelectedTextBackgroundColor();

}  // namespace macshim::appkit
