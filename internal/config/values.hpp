// The value types that configuration fields hold besides plain scalars:
// step lists, step tables, per-platform values and the primary modifier.
// Their TOML decoding lives in tomlvalue.hpp.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::config {

// A step list as written in the file: one text or an array of texts. An
// absent list and an empty list both mean that nothing is bound.
class StringOrStringArray : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
  StringOrStringArray() = default;
  StringOrStringArray(std::vector<std::string> steps) : std::vector<std::string>(std::move(steps)) {}
};

// A table from a written key (a hotkey chord, a macro name, a modifier set)
// to its steps. Ordered by key, so every walk over it is deterministic.
using StepMap = std::map<std::string, StringOrStringArray>;
using HotkeyMap = StepMap;

// The platform words this build knows; this build resolves for kDarwin.
inline constexpr std::string_view kDarwin = "darwin";
inline constexpr std::string_view kLinux = "linux";
inline constexpr std::string_view kWindows = "windows";

// A value that may differ per operating system. Written in the file as one
// plain value for all three platforms or as a table keyed by platform word.
template <class T>
struct PerPlatform {
  T darwin{};
  T linux{};
  T windows{};

  // "darwin" gives darwin, "windows" gives windows, any other word linux.
  const T& ForOS(std::string_view os) const {
    if (os == kDarwin) return darwin;
    if (os == kWindows) return windows;
    return linux;
  }
  T& ForOS(std::string_view os) {
    if (os == kDarwin) return darwin;
    if (os == kWindows) return windows;
    return linux;
  }
  void SetAll(const T& value) { darwin = linux = windows = value; }
  bool operator==(const PerPlatform&) const = default;
};

// general.primary_modifier: what "Primary" in a hotkey means on each
// platform. Decodes exactly like a per-platform text. NormalizeKey and the
// publication of the modifier are in keymap.hpp.
struct PrimaryModifierConfig : PerPlatform<std::string> {
  bool operator==(const PrimaryModifierConfig&) const = default;
};

}  // namespace mivo::config
