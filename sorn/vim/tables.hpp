// The engine's package-wide key tables and fixed values. They are built once,
// before the first machine, in a fixed order (BuildTables), and only read
// afterwards. Each table's rows are registered by the file that owns its
// behaviour, through the register... function named beside the table.
#ifndef SORN_VIM_TABLES_HPP_
#define SORN_VIM_TABLES_HPP_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sorn/vim/calls.hpp"
#include "sorn/vim/errors.hpp"
#include "sorn/vim/host.hpp"

namespace re2 {
class RE2;
}

namespace sorn::vim {

class Machine;
struct region;

struct historyKey {
  bool older = false;   // steps to older entries
  bool prefix = false;  // matches the typed prefix
};
struct alias {
  std::string to;  // operator followed by its motion
  std::string help;
};
struct editKey {
  std::string help;
  std::function<Error(Machine&, const Key&, int64_t typed, int64_t n)> run;
};
struct insertKey {
  std::string help;
  std::function<Error(Machine&, const Text&, int64_t cursor, const Key&)> run;
};
struct literalBase {
  int base = 10;
  int digits = 3;
};
struct motionKey {
  std::string help;
  std::function<motionResult(Machine&, const motionCall&)> run;
};
struct scrollKey {
  std::string help;
  std::function<scrollResult(Machine&, const scrollCall&)> run;
};
struct sidewaysKey {
  std::string help;
  std::function<int64_t(int64_t n, int64_t width)> by;  // empty for zs and ze
};
struct textObjectKey {
  std::string inner;
  std::string around;
  // Fills *out and returns true when the object is found.
  std::function<bool(const Text&, int64_t cursor, int64_t count, bool around, region* out)> find;
  // The object is bounded by a pair of delimiters (quotes, brackets), so an
  // empty inner range stands between the two.
  bool pair = false;
};
struct visualOp {
  std::string op;
  bool lines = false;
  std::string help;
};
struct visualKey {
  std::string help;
  std::function<Error(Machine&, const Text&, int64_t cursor, const Key&, int64_t count, Mark reg)> run;
};
struct cmdlineKey {
  std::string help;
  std::function<Error(Machine&, const Key&, const std::string& before, const std::string& after)> run;
};
struct exCommand {
  Command command;
  std::function<Error(Machine&, const exCall&)> run;
};
struct normalKey {
  std::string help;
  std::function<Error(Machine&, const normalCall&)> run;
};

using Pattern = std::shared_ptr<const re2::RE2>;

struct Tables {
  std::map<Key, Key> key_aliases;                  // 1
  std::map<Key, historyKey> history_keys;          // 2
  std::unordered_map<std::string, char32_t> digraphs;  // 3
  std::map<Key, alias> aliases;                    // 4
  std::map<Key, std::string> operators;            // 5
  std::map<Key, editKey> edit_keys;                // 6
  Pattern signed_number;                           // 7
  Pattern placeholder;                             // 8
  std::vector<std::pair<std::string, std::string>> virtual_text;  // 9
  Pattern list_leader;                             // 10
  std::map<char, char> bracket_pairs;              // 11
  std::map<Key, insertKey> insert_keys;            // 12
  std::map<Key, literalBase> literal_bases;        // 13
  std::map<std::string, Key> key_names;            // 14 and 26
  std::map<Key, Key> find_reversal;                // 15
  std::map<char, std::string> pattern_classes;     // 16
  std::map<char, std::string> pattern_escapes;     // 17
  std::map<std::string, motionKey> motions;        // 18
  std::map<Key, scrollKey> scroll_keys;            // 19
  std::map<Key, sidewaysKey> sideways_keys;        // 20
  std::map<std::string, textObjectKey> text_objects;  // 21
  std::map<Key, visualOp> visual_ops;              // 22
  std::map<Key, visualKey> visual_keys;            // 23
  std::map<Key, cmdlineKey> cmdline_keys;          // 24
  std::vector<exCommand> ex_commands;              // 25, in table order
  std::map<Key, normalKey> normal_keys;            // 27
};

// The tables, built on first use (New builds them before any machine runs).
const Tables& PackageTables();

// Row registration, one function per table, called in this order by the
// builder. Each is defined in the file that owns the table's behaviour.
void registerKeyAliases(Tables&);         // 1  cmdline.cpp
void registerHistoryKeys(Tables&);        // 2  cmdline.cpp
void registerDigraphs(Tables&);           // 3  digraphs.cpp
void registerAliases(Tables&);            // 4  operators.cpp
void registerOperators(Tables&);          // 5  operators.cpp
void registerEditKeys(Tables&);           // 6  edits.cpp
void registerSignedNumber(Tables&);       // 7  exlines.cpp
void registerPlaceholder(Tables&);        // 8  bindings.cpp
void registerVirtualText(Tables&);        // 9  rows.cpp
void registerListLeader(Tables&);         // 10 indent.cpp
void registerBracketPairs(Tables&);       // 11 insert.cpp
void registerInsertKeys(Tables&);         // 12 insert.cpp
void registerLiteralBases(Tables&);       // 13 insert.cpp
void registerKeyNames(Tables&);           // 14 keys.cpp
void registerFindReversal(Tables&);       // 15 words.cpp
void registerPatternClasses(Tables&);     // 16 translate.cpp
void registerPatternEscapes(Tables&);     // 17 translate.cpp
void registerMotions(Tables&);            // 18 motions.cpp
void registerSearchMotions(Tables&);      // 18 search.cpp
void registerRowMotions(Tables&);         // 18 rows.cpp
void registerCursorMotions(Tables&);      // 18 multicursor.cpp
void registerScrollKeys(Tables&);         // 19 scroll.cpp
void registerSidewaysKeys(Tables&);       // 20 scroll.cpp
void registerTextObjects(Tables&);        // 21 objects.cpp
void registerVisualOps(Tables&);          // 22 visual.cpp
void registerVisualKeys(Tables&);         // 23 visual.cpp
void registerCmdlineKeys(Tables&);        // 24 cmdline.cpp
void registerExCommands(Tables&);         // 25 excommands.cpp
void registerShiftedKeyNames(Tables&);    // 26 keys.cpp
void registerNormalKeys(Tables&);         // 27 normal.cpp

}  // namespace sorn::vim

#endif  // SORN_VIM_TABLES_HPP_
