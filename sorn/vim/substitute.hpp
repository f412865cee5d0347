// The last substitute and a substitute waiting for confirmation
// (substitute.cpp). Engine-internal.
#ifndef SORN_VIM_SUBSTITUTE_HPP_
#define SORN_VIM_SUBSTITUTE_HPP_

#include <memory>
#include <string>

namespace sorn::vim {

struct confirming;      // a substitute waiting for y, n, a, l or q (substitute.cpp)
struct IncrementalHit;  // machine.hpp

struct lastSubstitute {
  std::string pattern;
  std::string rep;
  std::string flags;
};

struct substituteState {
  std::string last_rep;  // the last replacement after its "~" expansion
  lastSubstitute last;
  std::shared_ptr<confirming> confirm;
};

// The match a substitute waiting for confirmation asks about, shifted by the
// replacements made so far.
IncrementalHit confirmHit(const confirming& c);

}  // namespace sorn::vim

#endif  // SORN_VIM_SUBSTITUTE_HPP_
