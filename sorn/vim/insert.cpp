// Insert and replace mode.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerBracketPairs(Tables& t) { t.bracket_pairs = {{'(', ')'}, {'[', ']'}, {'{', '}'}}; }

void registerInsertKeys(Tables&) {}

void registerLiteralBases(Tables& t) {
  t.literal_bases = {{"o", {8, 3}},  {"O", {8, 3}},  {"x", {16, 2}},
                     {"X", {16, 2}}, {"u", {16, 4}}, {"U", {16, 8}}};
}

Error Machine::insert(const Key&) { return NotBuilt("insert mode"); }

Error Machine::typeText(const std::string&) { return NotBuilt("typing text"); }

}  // namespace sorn::vim
