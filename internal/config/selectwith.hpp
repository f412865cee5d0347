// Select-with tables: steps run instead of the hints action when modifier
// keys are held while the last character of a label is typed. Keys are
// modifier sets ("shift", "cmd+shift", "primary"); per-application entries
// of [[hints.app_configs]] add, replace or remove ("__disabled__") them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/keymap.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::config {

struct Config;
struct HintsConfig;

// The resolved table for one application, keyed by canonical modifier set:
// lower-case names from alt, cmd, ctrl and shift, each once, sorted and
// joined with "+". Immutable once built; copies share the table.
class SelectWith {
 public:
  SelectWith() = default;

  // The binding of a canonical modifier set, or nullptr. The binding's key
  // is the select-with key as written in the file.
  const Binding* Lookup(std::string_view modifiers) const;
  std::size_t Len() const;
  // The canonical modifier sets in ascending byte order.
  std::vector<std::string> ModifierSets() const;

 private:
  friend SelectWith ResolveSelectWith(const Config& cfg, std::string_view bundle_id);
  std::shared_ptr<const std::map<std::string, Binding>> by_modifiers_;
};

// The canonical modifier set of a select-with key as written, or none when
// the key is not one or more distinct modifiers joined with "+". "primary"
// stands for general.primary_modifier on this platform.
std::optional<std::string> SelectWithModifiers(const PrimaryModifierConfig& primary,
                                               std::string_view key);

// [hints.select_with] overlaid with the entry of the application (when the
// bundle id is non-empty and an entry matches it).
SelectWith ResolveSelectWith(const Config& cfg, std::string_view bundle_id);

// Whether any [[hints.app_configs]] entry has a non-empty select_with.
bool HasAppSelectWithOverrides(const HintsConfig& hints);

// The forms of every select-with table, then that no select-with chord is
// shadowed by a hints-mode or global hotkey for any application context.
derrors::MaybeError ValidateSelectWith(const Config& cfg);

}  // namespace mivo::config
