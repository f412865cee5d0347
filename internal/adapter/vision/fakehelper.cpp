// The program as the helper tests start it: `fakehelper MODE`. serve reads
// one request of the build "test-build"; serve-watched does so under the
// parent watchdog, as `read-text-lines` does; the other modes misbehave.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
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
