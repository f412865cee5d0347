// The last search, the pattern cache and the search being typed (search.cpp).
// Engine-internal.
#ifndef SORN_VIM_SEARCH_HPP_
#define SORN_VIM_SEARCH_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace sorn::vim {

struct pattern;  // a compiled search pattern (pattern.hpp)
struct found;    // one incremental-search result (pattern.hpp)
struct speller;  // folded matching (pattern.hpp)

struct lastSearch {
  std::string pattern;
  bool forward = true;
  std::string offset;
};

// Key of the compiled-pattern cache.
struct patternKey {
  std::string pattern;
  std::string rep;  // the last substitute replacement, which "~" inserts
  bool ignore_case = false;
  bool operator<(const patternKey& o) const {
    return std::tie(pattern, rep, ignore_case) < std::tie(o.pattern, o.rep, o.ignore_case);
  }
};

struct searchState {
  lastSearch last;
  bool hl = false;                             // the last search's matches are highlighted
  int64_t from = 0;                            // where the search being typed started
  std::vector<std::shared_ptr<found>> typed;   // results while a search is typed, one per key
  std::map<patternKey, std::shared_ptr<const pattern>> cache;
  bool ignore_case = true;
  bool smart_case = true;
  bool no_wrap_scan = false;
  std::shared_ptr<speller> folding;            // the host's folding, when set
};

}  // namespace sorn::vim

#endif  // SORN_VIM_SEARCH_HPP_
