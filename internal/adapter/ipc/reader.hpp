// Reading requests off their connections. A worker reads a request that
// arrives promptly itself; one whose client is slow to send it (or sends
// nothing) goes to the Reader, one thread that reads every such request at
// once, so that no worker ever waits for a client.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/ipcendpoint/conn.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::ipc {

// The sentinel by which an oversized request is recognised.
const derrors::Error& ErrTooLarge();
// Why the Reader cut a request short: more clients were slow at once than
// it reads.
const derrors::Error& ErrTooManySlowReads();

// One request as its bytes arrive: one JSON value of at most `limit` bytes.
// Not thread-safe.
class PartialRequest {
 public:
  explicit PartialRequest(std::size_t limit) : limit_(limit) {}

  // Where the next read puts its bytes, and how many it may take.
  char* Chunk() { return chunk_; }
  std::size_t ChunkSize() const;
  // Takes one read's outcome: the number of bytes it put into Chunk(), or
  // its failure. Answers the finished request, or nothing while it goes on:
  // everything read once the value is complete (so that the decoder sees
  // bytes that came after it), or why reading failed (ErrTooLarge() past
  // the limit; a read failure wrapped as "read: ...").
  std::optional<derrors::Result<std::string>> Feed(const derrors::Result<std::size_t>& got);

 private:
  std::size_t limit_;
  std::string buf_;
  ValueScanner scanner_;
  char chunk_[4096];
};

// Finishes reading requests whose clients are slow to send them, each under
// its own deadline, on one thread of its own. At most `capacity` are read at
// once: one more cuts the one read longest short (ErrTooManySlowReads).
// Each finished read goes to the done callback, on the reader's thread,
// which must not block. Thread-safe.
class Reader {
 public:
  struct Pending {
    std::shared_ptr<ipcendpoint::Conn> conn;
    PartialRequest request{kMaxCommandBytes};
    ipcendpoint::Clock::time_point deadline;
    logging::LoggerPtr log;  // the connection's
    std::string trace_id;
  };
  using DoneFunc = std::function<void(Pending, derrors::Result<std::string>)>;

  static derrors::Result<std::unique_ptr<Reader>> New(std::size_t capacity, DoneFunc done);
  // Stops.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Takes a request over; once stopped, closes its connection at once.
  void Add(Pending pending);
  // Closes the connections still being read, unanswered, and ends the
  // thread; no callback runs afterwards. A second call does nothing.
  void Stop();

 private:
  Reader(std::size_t capacity, DoneFunc done, std::unique_ptr<ipcendpoint::ReadWait> wait);
  void Run();

  const std::size_t capacity_;
  const DoneFunc done_;
  const std::unique_ptr<ipcendpoint::ReadWait> wait_;
  std::mutex mu_;
  std::vector<Pending> incoming_;  // added, not yet taken up by the thread
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mivo::ipc
