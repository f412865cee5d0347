// libFuzzer entry: every input to the lines helper's readers is refused or
// accepted cleanly.
#include <cstdio>
#include <cstdlib>

#include "internal/adapter/vision/fuzz/linesfuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = mivo::vision::fuzz::CheckLinesInput(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
