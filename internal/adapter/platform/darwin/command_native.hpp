// Running one of the system's commands (the copy command, the open command,
// the permission-reset tool) as a child process with text on its standard
// input and extra environment entries. Cancel, from any thread, kills it.
//
// Native layer: calls the stand-in, which answers the platform's commands
// this machine lacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct MivoCommandOutcome {
  bool started = false;  // false: it could not be started (error says why)
  int exit_status = -1;  // -1 after a signal
  bool killed = false;   // ended by Cancel
  std::string error;
};

class MivoCommand {
 public:
  // env: "NAME=value" entries added to the inherited environment, the last
  // one of a name winning.
  MivoCommand(std::string path, std::vector<std::string> args, std::vector<std::string> env, std::string stdin_text);
  ~MivoCommand();
  MivoCommand(const MivoCommand&) = delete;
  MivoCommand& operator=(const MivoCommand&) = delete;

  // Runs it to its end on the calling thread; once only.
  MivoCommandOutcome Run();
  // Kills it (or, before Run, makes Run kill it at once). Thread-safe.
  void Cancel();

  struct State;  // private to command_native.cpp

 private:
  std::unique_ptr<State> state_;
};
