// The binding list and continuation hints.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

#include <re2/re2.h>

namespace sorn::vim {

void registerPlaceholder(Tables& t) { t.placeholder = std::make_shared<const re2::RE2>("\\{[a-z-]+\\}"); }

}  // namespace sorn::vim
