// The generic font-family words of the configuration (sans, serif, mono)
// and the concrete families they stand for on a platform. Any other name
// is a family of its own and passes through. Stateless; safe anywhere.
#pragma once

#include <string>
#include <string_view>

namespace mivo::fontgeneric {

struct Families {
  std::string Sans;
  std::string Serif;
  std::string Mono;

  // Trims blanks; then compares without letter case, blanks, "-" and "_":
  // "" (a blank name), "sans" and "sansserif" give Sans, "serif" gives
  // Serif, "mono" and "monospace" give Mono. Any other name comes back
  // trimmed, its letter case kept.
  std::string Resolve(std::string_view name) const;
};

}  // namespace mivo::fontgeneric
