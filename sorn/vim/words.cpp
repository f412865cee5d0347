// Word, find, bracket, sentence, paragraph and section motions.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerFindReversal(Tables& t) { t.find_reversal = {{"f", "F"}, {"F", "f"}, {"t", "T"}, {"T", "t"}}; }

}  // namespace sorn::vim
