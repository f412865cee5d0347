// Helpers shared by the validation sources; not part of the package's API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/config/appconfig.hpp"
#include "internal/config/config.hpp"
#include "internal/config/validate.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config::validation {

inline constexpr std::int64_t kMaxFontSize = 2147483647;
inline constexpr std::string_view kDisabledStep = "__disabled__";

// An INVALID_CONFIG error with a formatted message.
template <class... A>
derrors::Error Invalid(std::string_view format, const A&... args) {
  return derrors::Newf(derrors::kInvalidConfig, format, args...);
}

// The words of a text split at runs of white space.
std::vector<std::string_view> Fields(std::string_view text);
// The first white-space-separated word of the trimmed text, or "".
std::string_view FirstWord(std::string_view text);
// A character in single quotes, escaped when not printable: 'a', '\t'.
std::string QuoteRune(char32_t rune);

// Refusals of the per-application keys that only scroll or only hints
// accept, for lists of other sections.
AppConfigCheck RejectModeSpecificFields(std::string section);

// A user-defined-mode command must name a declared mode; other steps pass.
derrors::MaybeError CheckDeclaredMode(const Config& cfg, std::string_view path,
                                      std::string_view step);

}  // namespace mivo::config::validation
