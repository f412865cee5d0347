// The fixed catalogue of hook events: each event's name, a sentence saying
// when it happens, and the MIVO_* variables through which a hook sees it.
// The single source for the [hooks] keys ("on_" + name), the names a watch
// stream may ask for, and the self-description. Read-only; safe from any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/event/event.hpp"

namespace mivo::event {

// One hook environment variable.
struct Variable {
  std::string_view name;   // "MIVO_MODE"
  std::string_view value;  // the description the self-description prints
  // The variable's value for an event, or none when the event leaves it unset.
  std::optional<std::string> (*read)(const Event&) = nullptr;

  std::optional<std::string> Read(const Event& e) const { return read ? read(e) : std::nullopt; }
};

// One catalogue entry.
struct Spec {
  std::string_view name;
  std::string_view description;
  std::vector<Variable> variables;  // after MIVO_EVENT, in order

  // "on_" + name: the event's key in the configuration's [hooks] table.
  std::string Hook() const;
  // MIVO_EVENT followed by the entry's variables: all a hook of it can see.
  std::vector<Variable> HookVariables() const;
};

// The number of events in the catalogue.
inline constexpr std::size_t kEventCount = 18;

// A copy of the 18 entries, in catalogue order.
std::vector<Spec> Catalog();
// The 18 event names, in catalogue order.
std::vector<Name> All();
// The entry of an event name, or none for a name outside the catalogue.
std::optional<Spec> Lookup(std::string_view name);
// MIVO_EVENT, which every hook sees first.
const Variable& EventVariable();
// All twelve variables, MIVO_EVENT first, in the order of their table.
std::vector<Variable> Variables();

}  // namespace mivo::event
