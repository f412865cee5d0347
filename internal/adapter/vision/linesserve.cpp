// The child side of the lines helper.
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <thread>

#include "internal/adapter/vision/lineshelper.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::vision {

namespace {

// Ends the process with status 1 once the parent is gone; stops when the
// serving ends first. When its thread cannot be started the child serves
// unwatched: the parent still kills it when it gives up on the answer.
class Watchdog {
 public:
  // The parent's id is taken before the thread starts and is what Watch later compares with. The
  // thread starts in the body, when the members it uses have been built.
  Watchdog() : parent_(getppid()) {
    if (auto started = syncutil::StartThread([this] { Watch(); })) thread_ = std::move(*started);
  }
  // The thread keeps a pointer to this object, so it must stay where it is.
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Setting done_ under the lock keeps Watch from testing it and then missing the notification.
  // The join keeps the thread from outliving the members it uses.
  ~Watchdog() {
    {
      std::scoped_lock lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock lock(mu_);
    // wait_for answers done_: false after each 500 ms without an end, which leads to another look
    // at the parent, and true as soon as the destructor wakes it.
    while (!cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
      // _Exit runs no destructors and no exit handlers, so it need not wait for the serving
      // thread, which may be deep in a read.
      if (ParentGone(parent_, getppid())) std::_Exit(1);
    }
  }

  const pid_t parent_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::vector<LinePiece>> ReadImageLines(const image::Image& image, const LinesHeader& header) {
  auto failed = [] { return derrors::Failf(derrors::kActionFailed, "failed to read the image's text"); };
  if (image.Empty() || !image.Valid()) return failed();
  MivoImageRef native = MivoImageFromRGBA(image.pix.data(), image.width, image.height,
                                          static_cast<std::size_t>(image.stride));
  if (native == nullptr) return failed();
  // Held in a local, so that c_str() stays valid through the native call.
  const std::string language = header.Language();
  // The 1 asks for accurate reading, as ReadFrameLines does for kAccurate. No cancel flag is
  // given; the header's time-out goes along, raised to at least 1 ms.
  TextResultRecord* result = MivoReadImageLines(native, {header.x, header.y, header.w, header.h}, 1,
                                                language.c_str(), header.ReaderTimeoutMS(), nullptr);
  MivoImageRelease(native);
  if (result == nullptr) return failed();
  // The pieces are taken from the record, so it is freed only afterwards.
  auto pieces = LinePiecesOf(result);
  MivoFreeTextResult(result);
  return pieces;
}

// Nothing is written until all pieces are there, so a failed read leaves out untouched and is told
// through the status alone.
Status ServeTextLinesAs(std::istream& in, std::ostream& out, std::string_view version) {
  auto request = ReadLinesRequest(in, version);
  if (!request) return derrors::Fail(request.error());
  auto pieces = ReadImageLines(request->image, request->header);
  if (!pieces) return derrors::Fail(pieces.error());
  out << EncodePieces(*pieces);
  // Forces buffered bytes out now, so that a failed write shows in the stream's state before
  // success is answered.
  out.flush();
  if (!out) {
    return derrors::Fail(derrors::Error(derrors::kInternal, "failed to write the pieces read",
                                        derrors::Error::Plain("the output could not be written")));
  }
  return {};
}

Status ServeTextLines(const ctx::Context&, std::istream& in, std::ostream& out) {
  // Lives until the serving returns, so it also covers the wait for the request's bytes.
  Watchdog watchdog;
  return ServeTextLinesAs(in, out, buildinfo::Version());
}

}  // namespace mivo::vision
