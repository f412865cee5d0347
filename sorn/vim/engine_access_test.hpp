// White-box access to the machine for the tests of the parser, registers and
// mappings (one test executable; machine_test.cpp has its own).
#ifndef SORN_VIM_ENGINE_ACCESS_TEST_HPP_
#define SORN_VIM_ENGINE_ACCESS_TEST_HPP_

#include <string>
#include <vector>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"

namespace sorn::vim {

struct MachineTest {
  static change& dot(Machine& m) { return m.repeat_.dot; }
  static void setMode(Machine& m, Mode mode) { m.loop_.mode = mode; }
  static std::string& force(Machine& m) { return m.cmd_.force; }
  static std::string& op(Machine& m) { return m.cmd_.op; }
  static bool& follow(Machine& m) { return m.mc_.follow; }
  static Error apply(Machine& m, const std::vector<Edit>& e) { return m.apply(e, "test"); }
  static std::vector<Key>& dotKeys(Machine& m) { return m.loop_.keys; }
};

// Feeds written keys one by one; answers the first error.
inline Error Type(Machine& m, std::string_view keys) {
  for (const Key& k : Keys(keys)) {
    if (Error err = m.Feed(k)) return err;
  }
  return {};
}

// Feeds every key, whatever the earlier ones answered; answers the last error.
inline Error TypeAll(Machine& m, std::string_view keys) {
  Error last;
  for (const Key& k : Keys(keys)) last = m.Feed(k);
  return last;
}

}  // namespace sorn::vim

#endif  // SORN_VIM_ENGINE_ACCESS_TEST_HPP_
