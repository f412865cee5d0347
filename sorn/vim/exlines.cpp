// Ex commands and line moves.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

#include <re2/re2.h>

namespace sorn::vim {

void registerSignedNumber(Tables& t) { t.signed_number = std::make_shared<const re2::RE2>("-?[0-9]+"); }

}  // namespace sorn::vim
