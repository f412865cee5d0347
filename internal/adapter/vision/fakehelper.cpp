// The program as the helper tests start it: `fakehelper MODE`. serve reads
// one request of the build "test-build"; serve-watched does so under the
// parent watchdog, as `read-text-lines` does; sample-only serves the
// warm-up's sample read (the request with the 180 s time-out) and hangs on
// any other; the other modes misbehave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "internal/adapter/vision/lineshelper.hpp"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" || mode == "serve-watched") {
    mivo::Status st = mode == "serve" ? mivo::vision::ServeTextLinesAs(std::cin, std::cout, "test-build")
                                      : mivo::vision::ServeTextLines(mivo::ctx::Context::Background(), std::cin,
                                                                     std::cout);
    if (!st) {
      std::cerr << st.error().Text() << "\n";
      return 1;
    }
    return 0;
  }
  if (mode == "sample-only") {
    const std::string request{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::int64_t timeout_ms = 0;
    if (request.size() >= 84) std::memcpy(&timeout_ms, request.data() + 76, sizeof timeout_ms);
    if (timeout_ms != 180000) {
      sleep(60);
      return 0;
    }
    std::istringstream in(request);
    return mivo::vision::ServeTextLines(mivo::ctx::Context::Background(), in, std::cout) ? 0 : 1;
  }
  if (mode == "exit3") return 3;
  if (mode == "garbled") {
    std::fputs("not json\n", stdout);
    return 0;
  }
  if (mode == "sleep") {
    sleep(60);
    return 0;
  }
  if (mode == "linger") {
    // Answers, but leaves a process behind that holds the answer's pipe.
    std::fputs("[]\n", stdout);
    std::fflush(stdout);
    if (fork() == 0) {
      sleep(5);
      _exit(0);
    }
    return 0;
  }
  return 2;
}
