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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace macshim::process {

// A cancellation a running command watches: Cancel kills the command (a
// real child gets SIGKILL; an answer may wait for it to play a command that
// hangs). Cancelling twice is harmless. Thread-safe.
class Canceller {
 public:
  Canceller();
  ~Canceller();
  Canceller(const Canceller&) = delete;
  Canceller& operator=(const Canceller&) = delete;

  void Cancel();
  bool Cancelled() const;
  // Blocks until Cancel, or the real time passes; true when cancelled.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  // Readable once cancelled (for poll).
  int fd() const { return pipe_[0]; }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  int pipe_[2] = {-1, -1};
};

struct Command {
  std::string path;                 // absolute, or a name looked up in PATH
  std::vector<std::string> args;    // without the program itself
  std::vector<std::string> env;     // "NAME=value" entries added to the inherited ones (last wins)
  std::string stdin_text;
  std::chrono::milliseconds timeout{0};  // 0: no limit
  std::shared_ptr<Canceller> cancel;     // none: the command cannot be cancelled
};

struct Result {
  bool started = false;  // false: the program could not be started (error says why)
  int exit_status = -1;  // the exit status, or -1 after a signal
  bool timed_out = false;
  bool killed = false;   // ended by its Canceller
  std::string stdout_text;
  std::string stderr_text;
  std::string error;
};

Result Run(const Command& command);

// An answer for a command name (the last path component): given the
// command, returns its result. An answer that plays a slow command waits on
// command.cancel and reports killed. None clears the answer, so the stand-in's
// own answer (or the real program) applies again.
using Answer = std::function<Result(const Command&)>;
void SetAnswer(const std::string& name, std::optional<Answer> answer);
// Drops every answer a test set.
void ClearAnswers();

}  // namespace macshim::process
