// Automatic indentation, wrapping and abbreviations.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

#include <re2/re2.h>

namespace sorn::vim {

void registerListLeader(Tables& t) {
  t.list_leader = std::make_shared<const re2::RE2>("^([-*+]|[0-9]+[.)])[ \\t]+");
}

}  // namespace sorn::vim
