// Colour values: a pair of colour texts, one for the light and one for the
// dark appearance. Texts are "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first);
// an empty text means the colour is not set.
#pragma once

#include <string>
#include <string_view>

#include "internal/derrors/derrors.hpp"

namespace mivo::config {

// Tells whether the system currently uses the dark appearance. The daemon
// core supplies one that asks the system port; asked anew on every resolve.
class ThemeProvider {
 public:
  virtual ~ThemeProvider() = default;
  virtual bool IsDarkMode() const = 0;
};

struct Color {
  std::string light;
  std::string dark;

  bool IsEmpty() const { return light.empty() && dark.empty(); }
  bool IsSameForBothThemes() const { return light == dark; }

  // The half for the current appearance; an empty half takes its fallback.
  // With no provider the light half is chosen.
  std::string ForTheme(const ThemeProvider* provider, std::string_view light_fallback,
                       std::string_view dark_fallback) const;
  // Each set half of this colour wins over the same half of base; the merged
  // pair then resolves as ForTheme does.
  std::string ForThemeWithOverride(const Color& base, const ThemeProvider* provider,
                                   std::string_view light_fallback,
                                   std::string_view dark_fallback) const;

  // INVALID_CONFIG when a set half is not a colour text, the light half
  // reported first.
  derrors::MaybeError Validate(std::string_view field_name) const;

  // The TOML form: one quoted string when both halves are equal, otherwise
  // the inline table { light = "...", dark = "..." }. Texts are escaped.
  std::string MarshalTOML() const;

  bool operator==(const Color&) const = default;
};

// Whether the text is "#" followed by 3, 6 or 8 hex digits.
bool IsHexColor(std::string_view text);
// Whether the text is "#" followed by 3 or 6 hex digits.
bool IsSolidColor(std::string_view text);

// INVALID_CONFIG unless the value is empty or a solid colour.
derrors::MaybeError ValidateSolidColor(std::string_view value, std::string_view field_name);

// "#RGB" to "#RRGGBB"; the empty text for anything that is not 4 bytes long
// or does not start with "#".
std::string ExpandHexRGB(std::string_view text);
// The opaque "#RRGGBB" form, chosen by length alone (4, 7 or 9 bytes); the
// empty text for any other length.
std::string SolidRGBHex(std::string_view text);
// "#" + alpha + the six digits of SolidRGBHex(colour); empty when either is
// unusable. An alpha already in the colour is replaced.
std::string ApplyAlpha(std::string_view colour, std::string_view alpha);
Color ThemedColor(std::string_view light, std::string_view dark, std::string_view alpha);
Color SolidThemedColor(std::string_view light, std::string_view dark);

// Range checks for fractions: [0, 1], and (0, 1].
derrors::MaybeError ValidateUnitFloat(std::string_view field_name, double value);
derrors::MaybeError ValidatePositiveUnitFloat(std::string_view field_name, double value);

// A text as a TOML basic string: double quotes, with quotes, backslashes and
// control characters escaped.
std::string QuoteTOMLString(std::string_view text);

}  // namespace mivo::config
