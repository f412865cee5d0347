#include "sorn/vim/tables.hpp"

namespace sorn::vim {
namespace {

Tables* BuildTables() {
  auto* t = new Tables();
  registerKeyAliases(*t);
  registerHistoryKeys(*t);
  registerDigraphs(*t);
  registerAliases(*t);
  registerOperators(*t);
  registerEditKeys(*t);
  registerSignedNumber(*t);
  registerPlaceholder(*t);
  registerVirtualText(*t);
  registerListLeader(*t);
  registerBracketPairs(*t);
  registerInsertKeys(*t);
  registerLiteralBases(*t);
  registerKeyNames(*t);
  registerFindReversal(*t);
  registerPatternClasses(*t);
  registerPatternEscapes(*t);
  registerMotions(*t);
  registerSearchMotions(*t);
  registerRowMotions(*t);
  registerCursorMotions(*t);
  registerScrollKeys(*t);
  registerSidewaysKeys(*t);
  registerTextObjects(*t);
  registerVisualOps(*t);
  registerVisualKeys(*t);
  registerCmdlineKeys(*t);
  registerExCommands(*t);
  registerShiftedKeyNames(*t);
  registerNormalKeys(*t);
  return t;
}

}  // namespace

const Tables& PackageTables() {
  // Never freed: the tables live as long as the process, and a function-local
  // static makes the one build thread-safe.
  static const Tables* tables = BuildTables();
  return *tables;
}

}  // namespace sorn::vim
