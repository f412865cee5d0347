/*
 * Collects requests from slow clients on one thread. Add queues a connection and wakes the thread;
 * Run takes it into its own list, waits for readable connections or the nearest deadline, and
 * feeds what arrives to each PartialRequest until that yields a text or an error for the done
 * callback. The lock guards only the queue and the stop flag, since the list being read belongs to
 * Run alone.
 */
#include "internal/adapter/ipc/reader.hpp"

#include <algorithm>
#include <system_error>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::ipc {

using ipcendpoint::Clock;

const derrors::Error& ErrTooLarge() {
  // Allocated once and never deleted, so the reference stays valid even while static objects are
  // being destroyed.
  static const derrors::Error& err = *new derrors::Error(derrors::Error::Plain("request too large"));
  return err;
}

const derrors::Error& ErrTooManySlowReads() {
  static const derrors::Error& err =
      *new derrors::Error(derrors::Error::Plain("too many clients are slow to send their requests"));
  return err;
}

// Never more than the room left: with 65000 of 65536 bytes held it is 536. The inner min keeps the
// unsigned subtraction from wrapping.
std::size_t PartialRequest::ChunkSize() const { return std::min(sizeof chunk_, limit_ - std::min(limit_, buf_.size())); }

std::optional<derrors::Result<std::string>> PartialRequest::Feed(const derrors::Result<std::size_t>& got) {
  if (!got) {
    if (derrors::Is(got.error(), ipcendpoint::ErrEOF())) {
      if (scanner_.Finish() == ValueScanner::State::kComplete) return std::move(buf_);
      return derrors::Fail(derrors::Error::Plain("unexpected end of JSON input"));
    }
    return derrors::Fail(derrors::Error::Plain("read: " + got.error().Text(), got.error()));
  }
  const std::string_view piece(chunk_, *got);
  buf_.append(piece);
  switch (scanner_.Feed(piece)) {
    case ValueScanner::State::kComplete: return std::move(buf_);
    case ValueScanner::State::kError: return derrors::Fail(derrors::Error::Plain(scanner_.Error()));
    case ValueScanner::State::kIncomplete: break;
  }
  // Tested after the scanner, so a value that completes exactly at the limit is still accepted.
  if (buf_.size() >= limit_) return derrors::Fail(ErrTooLarge());
  return std::nullopt;
}

derrors::Result<std::unique_ptr<Reader>> Reader::New(std::size_t capacity, DoneFunc done) {
  auto wait = ipcendpoint::ReadWait::New();
  if (!wait) return derrors::Fail(wait.error());
  std::unique_ptr<Reader> reader(new Reader(capacity, std::move(done), std::move(*wait)));
  auto thread = syncutil::StartThread([r = reader.get()] { r->Run(); });
  // Returning here destroys the reader, whose Stop finds no thread to join.
  if (!thread) return derrors::Fail(thread.error());
  reader->thread_ = std::move(*thread);
  return reader;
}

Reader::Reader(std::size_t capacity, DoneFunc done, std::unique_ptr<ipcendpoint::ReadWait> wait)
    : capacity_(std::max<std::size_t>(capacity, 1)), done_(std::move(done)), wait_(std::move(wait)) {}

Reader::~Reader() { Stop(); }

void Reader::Add(Pending pending) {
  {
    std::scoped_lock lock(mu_);
    if (!stopping_) {
      incoming_.push_back(std::move(pending));
      wait_->Wake();
      return;
    }
  }
  (void)pending.conn->Close();
}

void Reader::Stop() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  wait_->Wake();
  if (thread_.joinable()) {
    // Never the reader's own thread in practice; detaching there beats a
    // join that cannot return.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // Requests queued after the thread last emptied the queue are still here; those it had taken are
  // closed by Run.
  std::vector<Pending> left;
  {
    std::scoped_lock lock(mu_);
    left.swap(incoming_);
  }
  for (Pending& p : left) (void)p.conn->Close();
}

void Reader::Run() {
  std::vector<Pending> reading;  // oldest first
  std::vector<ipcendpoint::Conn*> conns;
  std::vector<std::size_t> ready;
  // Hands a finished read on; its entry is left without a connection and
  // swept out afterwards.
  auto finish = [&](Pending& p, derrors::Result<std::string> result) { done_(std::move(p), std::move(result)); };
  auto sweep = [&] { std::erase_if(reading, [](const Pending& p) { return p.conn == nullptr; }); };
  for (;;) {
    {
      std::scoped_lock lock(mu_);
      if (stopping_) break;
      for (Pending& p : incoming_) reading.push_back(std::move(p));
      incoming_.clear();
    }
    // The oldest go first: with capacity 2 and three requests, only index 0 is cut. Finished
    // entries stay in place until the sweep, so the indexes hold.
    for (std::size_t i = 0; reading.size() - i > capacity_; ++i) {
      finish(reading[i], *reading[i].request.Feed(derrors::Fail(ErrTooManySlowReads())));
    }
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (Pending& p : reading) {
      if (p.conn == nullptr) continue;
      if (p.deadline <= now) {
        finish(p, *p.request.Feed(derrors::Fail(ipcendpoint::ErrDeadline())));
      } else if (!next || p.deadline < *next) {
        next = p.deadline;
      }
    }
    sweep();

    // Rebuilt after the sweep so that an index in ready means the same entry in both lists.
    conns.clear();
    for (const Pending& p : reading) conns.push_back(p.conn.get());
    wait_->Wait(conns, next, ready);
    for (const std::size_t i : ready) {
      Pending& p = reading[i];
      auto got = p.conn->ReadAvailable(p.request.Chunk(), p.request.ChunkSize());
      if (got && *got == 0) continue;  // nothing after all
      if (auto result = p.request.Feed(got)) finish(p, std::move(*result));
    }
    sweep();
  }
  for (Pending& p : reading) (void)p.conn->Close();
}

}  // namespace mivo::ipc
