// For tests of exec steps: a command that outlives its shell unless the
// shell's whole process group is killed, and a wait for a process's end
// (read from /proc).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace mivo::sequence::testing {

// A shell command line that starts a command in the background: once
// running, the command's process id is in the file, and it sleeps for long
// while the shell waits for it.
inline std::string SlowCommand(const std::string& file) {
  return "sleep 30 & echo $! > " + file + ".new && mv " + file + ".new " + file + "; wait";
}

// Waits (with a generous bound) until the slow command runs; its process
// id, or 0.
inline pid_t SlowCommandPid(const std::string& file) {
  pid_t pid = 0;
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    std::ifstream(file) >> pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

// Whether the process has ended (gone, or a zombie not reaped yet), waiting
// for it with a generous bound.
inline bool EndsSoon(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace mivo::sequence::testing
