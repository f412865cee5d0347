// Running commands: real child processes (posix_spawn) with standard input,
// captured output and a time-out, and answers that stand in for commands
// this machine lacks. A test (or the stand-in itself) answers a command by
// its name ("pbcopy", "open", "tccutil", "launchctl"); an answered command
// is recorded in the desktop's log and never started. The stand-in answers
// pbcopy (the text goes to the desktop's pasteboard), open, tccutil and
// launchctl (recorded, success) unless a test answers them otherwise.
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace macshim::process {

struct Command {
  std::string path;                 // absolute, or a name looked up in PATH
  std::vector<std::string> args;    // without the program itself
  std::vector<std::string> env;     // "NAME=value" entries added to the inherited ones (last wins)
  std::string stdin_text;
  std::chrono::milliseconds timeout{0};  // 0: no limit
};

struct Result {
  bool started = false;  // false: the program could not be started (error says why)
  int exit_status = -1;  // the exit status, or -1 after a signal
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;
  std::string error;
};

Result Run(const Command& command);

// An answer for a command name (the last path component): given the
// command, returns its result. None clears the answer, so the stand-in's
// own answer (or the real program) applies again.
using Answer = std::function<Result(const Command&)>;
void SetAnswer(const std::string& name, std::optional<Answer> answer);
// Drops every answer a test set.
void ClearAnswers();

}  // namespace macshim::process
