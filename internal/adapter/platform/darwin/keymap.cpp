/*
 * Passes the configured layout name to the native keymap and turns its C-string report into a
 * KeyboardLayoutReport.
 */
#include "internal/adapter/platform/darwin/keymap.hpp"

#include <algorithm>
#include <cstdlib>

#include "internal/adapter/platform/darwin/keymap_native.hpp"

namespace mivo::platform::darwin {

bool SetReferenceKeyboardLayout(std::string_view name) {
  const auto b = name.find_first_not_of(" \t\r\n\v\f");
  const std::string trimmed =
      b == std::string_view::npos ? "" : std::string(name.substr(b, name.find_last_not_of(" \t\r\n\v\f") - b + 1));
  // Null stands for the automatic choice, so a blank name never counts as unmatched.
  return MivoSetReferenceKeyboardLayout(trimmed.empty() ? nullptr : trimmed.c_str()) != 0;
}

KeyboardLayoutReport KeyboardLayouts() {
  char* names = nullptr;
  char* reference = nullptr;
  int honoured = 1;
  MivoCopyKeyboardLayouts(&names, &reference, &honoured);
  KeyboardLayoutReport report;
  if (names && *names) {
    std::string_view rest(names);
    while (true) {
      // For "A\nB" the first pass takes "A"; the second finds no newline, takes "B" and stops.
      const auto nl = rest.find('\n');
      report.names.emplace_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  if (reference) report.reference = reference;
  std::free(names);
  std::free(reference);
  // An empty list proves nothing about the reference, so then only the honoured flag decides.
  report.unmatched = honoured == 0 ||
                     (!report.names.empty() &&
                      std::find(report.names.begin(), report.names.end(), report.reference) == report.names.end());
  return report;
}

}  // namespace mivo::platform::darwin
