// Motions and the goal column.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerMotions(Tables&) {}

std::string Machine::virtualWhere() const {
  if (h_->Goal(0).has_value()) return "";
  return virtual_edit_;
}

}  // namespace sorn::vim
