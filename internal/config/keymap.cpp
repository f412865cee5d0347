/*
 * Turns hotkey tables into lookup tables keyed by one comparable spelling, so that different ways
 * of writing a chord find the same binding. NewKeymap normalises each written key with the darwin
 * primary modifier, and the Keymap lookups then expect a key that has already been through
 * NormalizeKey. FindNormalizedMapKey and NormalizedTable answer the same question for tables that
 * are still being merged, the first by scanning and the second through an index that must change
 * in step with its table. Where spellings collide, all of them settle on the first in byte order.
 */
#include "internal/config/keymap.hpp"

#include <algorithm>

#include "internal/config/config.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::config {

std::size_t Keymap::Len() const { return data_ ? data_->by_key.size() : 0; }

const Binding* Keymap::Lookup(std::string_view key) const {
  if (!data_) return nullptr;
  // The map has no transparent hash, so the view is copied into a string for the search.
  auto it = data_->by_key.find(std::string(key));
  return it == data_->by_key.end() ? nullptr : &it->second;
}

const Binding* Keymap::LookupSequence(std::string_view key) const {
  const Binding* binding = Lookup(key);
  return binding != nullptr && !binding->named ? binding : nullptr;
}

bool Keymap::IsSequenceStart(std::string_view key) const {
  // Starts are stored as single letters, so a longer key such as "gg" can be refused before the
  // set is searched.
  return data_ && key.size() == 1 && data_->sequence_starts.contains(std::string(key));
}

std::vector<Binding> Keymap::Bindings() const {
  std::vector<Binding> out;
  if (!data_) return out;
  out.reserve(data_->by_key.size());
  for (const auto& [normalized, binding] : data_->by_key) out.push_back(binding);
  // The hash map yields no stable order. Written keys come from a map and are therefore distinct,
  // so this comparison leaves no ties.
  std::sort(out.begin(), out.end(), [](const Binding& a, const Binding& b) { return a.key < b.key; });
  return out;
}

std::vector<std::string> Keymap::Keys() const {
  std::vector<std::string> out;
  if (!data_) return out;
  out.reserve(data_->by_key.size());
  for (const auto& [normalized, binding] : data_->by_key) out.push_back(binding.key);
  std::sort(out.begin(), out.end());
  return out;
}

Keymap Keymap::ModifierChords() const {
  if (!data_) return {};
  // Only by_key is filled: the copy has no sequence starts, even if the source had "g" from "gg".
  auto data = std::make_shared<Data>();
  for (const auto& [normalized, binding] : data_->by_key) {
    if (keyvocab::HasPassthroughModifier(normalized)) data->by_key.emplace(normalized, binding);
  }
  Keymap out;
  // Without a match data_ stays null, the same state as a default keymap.
  if (!data->by_key.empty()) out.data_ = std::move(data);
  return out;
}

Keymap NewKeymap(const HotkeyMap& table, const PrimaryModifierConfig& primary) {
  Keymap out;
  if (table.empty()) return out;
  auto data = std::make_shared<Keymap::Data>();
  // HotkeyMap iterates in ascending byte order, so the first written key of
  // a normalisation collision wins without a separate sort.
  for (const auto& [written, steps] : table) {
    std::string normalized = NormalizeKey(primary, written);
    if (data->by_key.contains(normalized)) continue;
    // Judged on the written key, not the normalised one: "esc" and "Escape" normalise alike, yet
    // only the latter counts as named.
    const bool named = keyvocab::IsNamedKey(strutil::ASCIILower(written));
    // The named test keeps "Up" from registering "u" as a start, since it too is two letters long;
    // "gg" registers "g".
    if (!named && normalized.size() == 2 && strutil::IsASCIILetter(normalized[0]) &&
        strutil::IsASCIILetter(normalized[1])) {
      data->sequence_starts.insert(normalized.substr(0, 1));
    }
    // This moves from normalized, so the uses above have to come first.
    data->by_key.emplace(std::move(normalized),
                         Binding{written, std::vector<std::string>(steps.begin(), steps.end()), named});
  }
  out.data_ = std::move(data);
  return out;
}

std::string PrimaryToken(const PrimaryModifierConfig& primary, std::string_view os) {
  std::string_view value = primary.ForOS(os);
  // A setting of spaces counts as blank, just as an empty one does.
  if (strutil::TrimSpace(value).empty()) value = os == kDarwin ? "Cmd" : "Ctrl";
  return keyvocab::ComparisonModifier(value, "");
}

std::string NormalizeKey(const PrimaryModifierConfig& primary, std::string_view key) {
  return keyvocab::NormalizeKeyWithPrimary(key, PrimaryToken(primary, kDarwin));
}

void UsePrimaryModifier(const PrimaryModifierConfig& primary) {
  const std::string token = PrimaryToken(primary, kDarwin);
  if (token == "alt") {
    action::UsePrimaryModifier(action::kAlt);
  } else if (token == "cmd") {
    action::UsePrimaryModifier(action::kCmd);
  } else {
    // Tokens that are neither alt nor cmd end here, so "Shift" publishes ctrl.
    action::UsePrimaryModifier(action::kCtrl);
  }
}

void UsePrimaryModifier(const Config& config) { UsePrimaryModifier(config.general.primary_modifier); }

std::string FindNormalizedMapKey(const HotkeyMap& table, std::string_view key,
                                 const PrimaryModifierConfig& primary) {
  const std::string wanted = NormalizeKey(primary, key);
  for (const auto& [written, steps] : table) {
    if (NormalizeKey(primary, written) == wanted) return written;
  }
  // On a miss the result is not a key of the table; a caller that needs to know must look it up.
  return std::string(key);
}

// Holds a reference to the table, which must outlive this object. The token is worked out once and
// reused for every later key.
NormalizedTable::NormalizedTable(HotkeyMap& table, const PrimaryModifierConfig& primary)
    : table_(table), primary_token_(PrimaryToken(primary, kDarwin)) {
  for (const auto& [written, steps] : table_) {
    written_[keyvocab::NormalizeKeyWithPrimary(written, primary_token_)].insert(written);
  }
}

bool NormalizedTable::Contains(std::string_view key) const {
  return written_.contains(keyvocab::NormalizeKeyWithPrimary(key, primary_token_));
}

bool NormalizedTable::EraseNormalized(const std::string& normalized) {
  auto it = written_.find(normalized);
  if (it == written_.end()) return false;
  // The table entry goes first because its key is read from the set that the next line shrinks.
  // With "Cmd+G" and "Primary+G" both present and Cmd as primary, one call removes "Cmd+G" and
  // leaves "Primary+G" to be found next.
  table_.erase(*it->second.begin());
  it->second.erase(it->second.begin());
  if (it->second.empty()) written_.erase(it);
  return true;
}

bool NormalizedTable::Erase(std::string_view key) {
  return EraseNormalized(keyvocab::NormalizeKeyWithPrimary(key, primary_token_));
}

void NormalizedTable::Set(std::string_view key, StringOrStringArray steps) {
  const std::string normalized = keyvocab::NormalizeKeyWithPrimary(key, primary_token_);
  EraseNormalized(normalized);
  // Only one spelling was erased above, so key itself may still be in the table under a second
  // spelling; assigning replaces its steps, where a plain insert would keep the old ones.
  table_.insert_or_assign(std::string(key), std::move(steps));
  written_[normalized].insert(std::string(key));
}

const std::vector<std::string_view>& HotkeyModifierNames() {
  // Built on the first call and kept for the life of the process; the views point at string
  // literals, so they stay valid as well.
  static const std::vector<std::string_view> names{
      "Primary",  "Cmd",      "Command",     "Super",      "Meta",      "Ctrl",     "Control",
      "Alt",      "Shift",    "Option",      "RightCmd",   "RightCtrl", "RightAlt", "RightOption",
      "RightShift", "LeftCmd", "LeftCtrl",   "LeftAlt",    "LeftOption", "LeftShift",
  };
  return names;
}

bool IsHotkeyModifierName(std::string_view name) {
  const auto& names = HotkeyModifierNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace mivo::config
