// The application side of the keyboard-layout maps: choosing the reference
// layout by the configured name and reading the installed layouts for the
// health report. The layout-change handler lives with the callback slots
// (slots.hpp). Safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform::darwin {

// Applies the configured layout (blank: the automatic choice); false when
// no input source matched a non-empty name.
bool SetReferenceKeyboardLayout(std::string_view name);

struct KeyboardLayoutReport {
  std::vector<std::string> names;  // identifiers of the enabled layouts
  std::string reference;           // the layout in use; empty when none
  bool unmatched = false;          // the configured layout was not found
};
KeyboardLayoutReport KeyboardLayouts();

}  // namespace mivo::platform::darwin
