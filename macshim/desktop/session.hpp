// The stand-in's outside interfaces, started from the environment by the
// daemon (or any program over the stand-in):
//   MIVO_MACSHIM_DESKTOP  a desktop file to load instead of the default one;
//   MIVO_MACSHIM_RECORD   a file that receives every entry of the desktop's
//                         log as one JSON line, flushed per line (mode 0600);
//   MIVO_MACSHIM_CONTROL  a Unix socket path (mode 0600, this user only)
//                         where line-delimited JSON requests play the user's
//                         hardware and the rest of the desktop; each client
//                         is served on a thread of its own.
// docs/stand-in.md describes the three formats.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace macshim::desktop {

struct Environment {
  std::string desktop_path;  // empty: the default desktop
  std::string record_path;   // empty: no record
  std::string control_path;  // empty: no control socket
  std::string log_keep;      // entries of the log kept in memory; empty: all
};

// The four variables of the process's environment.
Environment EnvironmentFromProcess();

// A running record and control socket; both end when it is destroyed.
class Session {
 public:
  virtual ~Session() = default;
  virtual const Environment& environment() const = 0;
  // Takes no more control connections and removes the socket file, while
  // it is still the one this session made. For a process about to end
  // without destructors; connected clients are served until it does.
  virtual void EndControlSocket() = 0;
};

// Loads the desktop (refusing a malformed file with a message that names
// the file and the fault), installs it, opens the record and starts the
// control socket.
std::expected<std::unique_ptr<Session>, std::string> Start(const Environment& env);
std::expected<std::unique_ptr<Session>, std::string> StartFromEnvironment();

// The control socket's "layers" request answers what this returns (JSON
// text); until the overlay installs its dumper the tree is empty.
void SetLayerTreeDumper(std::function<std::string()> dumper);

// The control socket's "snapshot" request: a PNG of a screen with the
// windows and the overlay's panels over it, written by what the overlay
// installs. An empty path asks the writer to choose one.
struct SnapshotRequest {
  std::string path;             // absolute, or empty
  std::uint32_t display_id = 0; // 0: the primary screen
  double scale = 0;             // pixels per point; 0: the screen's
};
struct SnapshotReply {
  std::string path;
  int width = 0;
  int height = 0;
};
using SnapshotWriter = std::function<std::expected<SnapshotReply, std::string>(const SnapshotRequest&)>;
void SetSnapshotWriter(SnapshotWriter writer);

// Answers one control request line (the socket's work, without a socket).
std::string HandleControlRequest(const std::string& line);

}  // namespace macshim::desktop
