// libFuzzer entry: random keys over random texts must keep every invariant.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sorn/vim/fuzz/keyfuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = sorn::vim::fuzz::RunKeys(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n%s\n", broken.c_str(), sorn::vim::fuzz::Describe(data, size).c_str());
    std::abort();
  }
  return 0;
}
