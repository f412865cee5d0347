// A machine over the test host, fed with keys in key notation, for the
// engine's editing tests.
#ifndef SORN_VIM_TEST_SESSION_HPP_
#define SORN_VIM_TEST_SESSION_HPP_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {

struct Session {
  explicit Session(const std::vector<std::string>& lines, int64_t line = 1, int64_t col = 1)
      : host(testing::Host::FromLines(lines, line, col)), m(New(host)) {}

  // Feeds the keys; answers the first error.
  Error type(std::string_view keys) {
    for (const Key& k : Keys(keys)) {
      if (Error err = m->Feed(k)) return err;
    }
    return {};
  }
  std::vector<std::string> lines() const { return host->lines(); }
  // 1-based line and byte column of the cursor.
  std::pair<int64_t, int64_t> at() const { return host->LineCol(); }

  std::shared_ptr<testing::Host> host;
  std::unique_ptr<Machine> m;
};

using Lines = std::vector<std::string>;
using At = std::pair<int64_t, int64_t>;

}  // namespace sorn::vim

#endif  // SORN_VIM_TEST_SESSION_HPP_
