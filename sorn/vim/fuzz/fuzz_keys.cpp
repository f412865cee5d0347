// libFuzzer entry: random keys over random texts must keep every invariant.
// KEYFUZZ_MULTICURSOR picks the key set rich in multicursor commands.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sorn/vim/fuzz/keyfuzz.hpp"

namespace {

#ifdef KEYFUZZ_MULTICURSOR
constexpr sorn::vim::fuzz::Keyset kKeys = sorn::vim::fuzz::Keyset::kMulticursor;
#else
constexpr sorn::vim::fuzz::Keyset kKeys = sorn::vim::fuzz::Keyset::kPlain;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = sorn::vim::fuzz::RunKeys(data, size, kKeys);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n%s\n", broken.c_str(), sorn::vim::fuzz::Describe(data, size, kKeys).c_str());
    std::abort();
  }
  return 0;
}
