/*
 * Validates, resolves and rewrites colour texts, and writes them out as TOML. The validators share
 * one digit check and report a bad value as an error, treating an empty colour as simply not set.
 * The conversion helpers instead answer unusable input with an empty text, which then reads as an
 * unset colour further on. Resolving a themed colour picks one half and falls back only when that
 * half is empty.
 */
#include "internal/config/color.hpp"

#include <cstdio>

namespace mivo::config {

namespace {

// Plain ASCII ranges keep the answer independent of the locale, and a negative char simply fails
// all three tests.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsHashHex(std::string_view text, bool allow_alpha) {
  if (text.empty() || text[0] != '#') return false;
  // The emptiness test above must come first: it protects text[0] and keeps this subtraction from
  // wrapping. "#80AABBCC" gives 8 digits, accepted only with allow_alpha; "#abcd" gives 4 and is
  // refused either way.
  const std::size_t digits = text.size() - 1;
  if (digits != 3 && digits != 6 && !(allow_alpha && digits == 8)) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!IsHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

bool IsHexColor(std::string_view text) { return IsHashHex(text, true); }
bool IsSolidColor(std::string_view text) { return IsHashHex(text, false); }

std::string Color::ForTheme(const ThemeProvider* provider, std::string_view light_fallback,
                            std::string_view dark_fallback) const {
  // The provider is asked on each call, so a change of appearance shows at the next resolve. The
  // fallback is returned as given, without a format check.
  if (provider != nullptr && provider->IsDarkMode()) {
    return dark.empty() ? std::string(dark_fallback) : dark;
  }
  return light.empty() ? std::string(light_fallback) : light;
}

std::string Color::ForThemeWithOverride(const Color& base, const ThemeProvider* provider,
                                        std::string_view light_fallback,
                                        std::string_view dark_fallback) const {
  // Halves merge before one is picked: {"", "#o2"} over {"#b1", "#b2"} becomes {"#b1", "#o2"}. A
  // fallback is therefore reached only when both colours leave the chosen half empty.
  Color merged{light.empty() ? base.light : light, dark.empty() ? base.dark : dark};
  return merged.ForTheme(provider, light_fallback, dark_fallback);
}

derrors::MaybeError Color::Validate(std::string_view field_name) const {
  if (!light.empty() && !IsHexColor(light)) {
    return derrors::Newf(derrors::kInvalidConfig, "%s (light) has invalid color format: %s",
                         field_name, light);
  }
  if (!dark.empty() && !IsHexColor(dark)) {
    return derrors::Newf(derrors::kInvalidConfig, "%s (dark) has invalid color format: %s",
                         field_name, dark);
  }
  return std::nullopt;
}

std::string Color::MarshalTOML() const {
  // The short form loses nothing, since a single string decodes into both halves. Two empty halves
  // are written as an empty string.
  if (IsSameForBothThemes()) return QuoteTOMLString(light);
  return "{ light = " + QuoteTOMLString(light) + ", dark = " + QuoteTOMLString(dark) + " }";
}

derrors::MaybeError ValidateSolidColor(std::string_view value, std::string_view field_name) {
  if (value.empty() || IsSolidColor(value)) return std::nullopt;
  return derrors::Newf(derrors::kInvalidConfig,
                       "%s must be a solid hex color (#RGB or #RRGGBB): %s", field_name, value);
}

std::string ExpandHexRGB(std::string_view text) {
  if (text.size() != 4 || text[0] != '#') return "";
  std::string out = "#";
  // Doubles each digit after the "#", so "#A1F" becomes "#AA11FF".
  for (std::size_t i = 1; i < 4; ++i) out.append(2, text[i]);
  return out;
}

std::string SolidRGBHex(std::string_view text) {
  switch (text.size()) {
    case 4:
      return ExpandHexRGB(text);
    case 7:
      return std::string(text);
    case 9:
      // Skips the "#" and the two alpha digits: "#F20A1338" becomes "#0A1338".
      return "#" + std::string(text.substr(3));
    default:
      return "";
  }
}

std::string ApplyAlpha(std::string_view colour, std::string_view alpha) {
  std::string rgb = SolidRGBHex(colour);
  if (rgb.empty() || alpha.size() != 2) return "";
  // SolidRGBHex brings its own "#", dropped here so that alpha can go in front: "#abc" with "80"
  // gives "#80aabbcc".
  return "#" + std::string(alpha) + rgb.substr(1);
}

Color ThemedColor(std::string_view light, std::string_view dark, std::string_view alpha) {
  return Color{ApplyAlpha(light, alpha), ApplyAlpha(dark, alpha)};
}

Color SolidThemedColor(std::string_view light, std::string_view dark) {
  return Color{SolidRGBHex(light), SolidRGBHex(dark)};
}

derrors::MaybeError ValidateUnitFloat(std::string_view field_name, double value) {
  if (value < 0 || value > 1) {
    return derrors::Newf(derrors::kInvalidConfig, "%s must be between 0 and 1", field_name);
  }
  return std::nullopt;
}

derrors::MaybeError ValidatePositiveUnitFloat(std::string_view field_name, double value) {
  if (value <= 0 || value > 1) {
    return derrors::Newf(derrors::kInvalidConfig,
                         "%s must be between 0 (exclusive) and 1 (inclusive)", field_name);
  }
  return std::nullopt;
}

std::string QuoteTOMLString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    // Where char is signed, bytes of a multi-byte UTF-8 character would be negative and fall under
    // the control-character test below. As unsigned values they are copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace mivo::config
