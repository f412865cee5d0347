// Reading: lines in process or through the lines helper, the remembered
// last read and the wait for a changed picture, the text of a region, and
// the warm-up of accurate reading.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "internal/adapter/vision/adapter.hpp"
#include "internal/adapter/vision/cancelwatch.hpp"
#include "internal/adapter/vision/linepieces.hpp"
#include "internal/adapter/vision/lineshelper.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::vision {

namespace {

using std::chrono::milliseconds;

// ReadText applies it as a negative inset: a region of 100 x 20 points is read as 108 x 28.
constexpr int kReadMargin = 4;  // points read around a region on every side

derrors::Error OperationCanceled(const derrors::Error& cause) {
  return derrors::Error(derrors::kContextCanceled, "operation canceled", cause);
}

// The turn of fast text reads: one at a time in the whole process, taken
// without waiting. Whoever holds it last gives it back when it goes: the
// reading task, or, when no task could be started, the caller.
class FastReadTurn {
 public:
  // test_and_set answers the flag's former value. True means another holder has the turn, and
  // setting the flag again changed nothing for it.
  static std::optional<FastReadTurn> Take() {
    if (taken_.test_and_set()) return std::nullopt;
    return FastReadTurn();
  }
  // The source gives up held_, so however often a turn is moved, one object clears the flag.
  // Taking the turn and handing it to the reading task both rely on this.
  FastReadTurn(FastReadTurn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  FastReadTurn& operator=(FastReadTurn&&) = delete;
  ~FastReadTurn() {
    if (held_) taken_.clear();
  }

 private:
  FastReadTurn() = default;
  bool held_ = true;
  // Static, so all adapters in the process share one turn.
  static inline std::atomic_flag taken_ = ATOMIC_FLAG_INIT;
};

derrors::Error TextReadTimedOut(const derrors::Error& cause) {
  return derrors::Error(derrors::kContextCanceled, "text reading timed out", cause);
}

// Captures rect at three pixels per point and reads its text fast, within
// timeout_ms and until cancel is raised. It runs on a task of its own, so
// it answers every failure, running out of memory included, as an error.
Result<std::string> ReadTextNow(const geom::Rect& rect, std::int64_t timeout_ms, std::int32_t* cancel) noexcept try {
  // One deadline covers both capture and recognition; what the capture uses up is taken from the
  // time left to read.
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_ms);
  MivoRect captured{};
  MivoImageRef picture = MivoCaptureRectAtScale(ToNative(rect), 3, &captured, timeout_ms);
  if (picture == nullptr) {
    // A capture that ran out of the read's time is the read's time-out.
    if (std::atomic_ref<std::int32_t>(*cancel).load() != 0) {
      return derrors::Fail(TextReadTimedOut(derrors::ErrCanceled()));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return derrors::Fail(TextReadTimedOut(derrors::ErrDeadlineExceeded()));
    }
    return derrors::Failf(derrors::kActionFailed, "failed to capture the region to read");
  }
  // Rounded up, so a last fraction of a millisecond is not lost: of 1000 ms, a capture of 250.4
  // leaves 749.6, passed on as 750. A deadline already passed gives 0.
  const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  char* text = MivoReadText(picture, std::max<std::int64_t>(left, 0), cancel);
  MivoImageRelease(picture);
  if (text == nullptr) {
    // Nothing read: no text, or no turn to read it in time.
    if (std::atomic_ref<std::int32_t>(*cancel).load() != 0) {
      return derrors::Fail(TextReadTimedOut(derrors::ErrCanceled()));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return derrors::Fail(TextReadTimedOut(derrors::ErrDeadlineExceeded()));
    }
    // Neither canceled nor out of time, so the null means that no text was found. That is an empty
    // success, not an error.
    return std::string();
  }
  // Frees the native string even when copying it below runs out of memory, which the handler then
  // turns into an error.
  std::unique_ptr<char, decltype(&MivoFreeString)> owned(text, &MivoFreeString);
  return std::string(text);
} catch (const std::exception& e) {
  return derrors::Fail(derrors::Error(derrors::kInternal, "failed to read the region's text",
                                      derrors::Error::Plain(e.what())));
}

}  // namespace

// Puts one space between words and between lines; pieces with the same word number are joined
// without one. Pieces "Hel" and "lo" of word 0 and "you" of word 1, then a line with "now", give
// "Hello you now". Resetting prev to -1 for each line sets its first word apart even when the
// numbers start again.
std::string JoinLines(const std::vector<ports::TextLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    int prev = -1;
    for (const auto& piece : line) {
      if (!out.empty() && piece.word != prev) out += ' ';
      out += piece.text;
      prev = piece.word;
    }
  }
  return out;
}

// The warm-up threads use this object, so they are joined before its members go. Canceling first
// makes RunHelper kill its child; otherwise the join could wait for the rest of the warm-up's 182
// seconds.
Adapter::~Adapter() {
  {
    std::scoped_lock lock(warm_mu_);
    if (warm_cancel_) warm_cancel_();
  }
  for (auto& t : warmups_) t.join();
  ForgetLastRead();
}

// ---- Line reading ------------------------------------------------------------

Result<std::vector<ports::TextLine>> Adapter::ReadLines(const ctx::Context& c, geom::Rect rect,
                                                        ports::TextLevel level) {
  if (rect.Empty()) {
    return derrors::Failf(derrors::kInvalidInput, "reading lines needs a region with an area");
  }
  auto timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  const auto start = std::chrono::steady_clock::now();
  // Quick reads stay in this process, and so do accurate ones when no helper command is set.
  const bool helper = level == ports::TextLevel::kAccurate && !lines_helper_.empty();
  auto lines = helper ? ReadLinesInHelper(c, rect, *timeout) : ReadLinesHere(c, rect, level);
  if (!lines) return lines;
  logger_->Debug("Read lines", logging::Bool("accurate", level == ports::TextLevel::kAccurate),
                 logging::Bool("helper", helper), logging::Int("line_count", static_cast<std::int64_t>(lines->size())),
                 logging::Duration("duration", std::chrono::steady_clock::now() - start));
  return lines;
}

Result<std::vector<ports::TextLine>> Adapter::ReadLinesHere(const ctx::Context& c, geom::Rect rect,
                                                            ports::TextLevel level) {
  auto frame = CaptureReadFrame(c, rect);
  if (!frame) return derrors::Fail(frame.error());
  auto lines = ReadFrameLines(c, *frame, level);
  // Only quick lines are kept, because ReadLinesOnceChanged may hand them out later in place of a
  // quick read of its own.
  if (lines && level == ports::TextLevel::kQuick) Remember(rect, *frame, *lines);
  // Remember retained a reference for itself, so this one is released whether or not the read
  // worked.
  MivoImageRelease(frame->image);
  return lines;
}

// On success the caller owns frame.image and must release it. The time-out is asked for at each
// call, as ReadLinesOnceChanged captures many times under one context.
Result<Adapter::Frame> Adapter::CaptureReadFrame(const ctx::Context& c, geom::Rect rect) {
  auto timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  Frame frame;
  frame.image = MivoCaptureRectAtScale(ToNative(rect), 2.0, &frame.bounds, *timeout);
  if (frame.image == nullptr) return derrors::Failf(derrors::kActionFailed, "failed to capture the region to read");
  return frame;
}

Result<std::vector<ports::TextLine>> Adapter::ReadFrameLines(const ctx::Context& c, const Frame& frame,
                                                             ports::TextLevel level) {
  auto timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  TextResultRecord* result = nullptr;
  {
    // The native read uses the watch's flag, so the watch must live through the call; the block
    // ends it right after.
    CancelWatch watch(c);
    result = MivoReadImageLines(frame.image, frame.bounds, level == ports::TextLevel::kAccurate ? 1 : 0, nullptr,
                                *timeout, watch.flag());
  }
  if (result == nullptr) {
    // A null result does not say why. An ended context makes it a cancellation, anything else a
    // failed read.
    if (auto err = c.Err()) {
      return derrors::Fail(derrors::Error(derrors::kContextCanceled, "text recognition was canceled", *err));
    }
    return derrors::Failf(derrors::kActionFailed, "failed to read the region's text");
  }
  auto lines = GroupLines(LinePiecesOf(result));
  MivoFreeTextResult(result);
  return lines;
}

// Hits only when both corners of the region are the same; one moved by a single point misses. On a
// hit the caller gets a reference of its own to release, so a Remember on another thread cannot
// take the picture away during a comparison. frame.bounds is not filled in. A miss leaves both
// outputs as they were.
bool Adapter::Recall(geom::Rect rect, Frame& frame, std::vector<ports::TextLine>& lines) {
  std::scoped_lock lock(last_read_.mu);
  if (!last_read_.ok || !(last_read_.region.min == rect.min && last_read_.region.max == rect.max)) return false;
  frame.image = MivoImageRetain(last_read_.frame);
  lines = last_read_.lines;
  return true;
}

// Retains its own reference to the new picture, so the caller still releases its own. The old one
// is swapped out under the lock and released after it.
void Adapter::Remember(geom::Rect rect, const Frame& frame, std::vector<ports::TextLine> lines) {
  MivoImageRef old = nullptr;
  {
    std::scoped_lock lock(last_read_.mu);
    old = last_read_.ok ? last_read_.frame : nullptr;
    last_read_.region = rect;
    last_read_.frame = MivoImageRetain(frame.image);
    last_read_.lines = std::move(lines);
    last_read_.ok = true;
  }
  MivoImageRelease(old);
}

// With ok cleared the next Recall misses, so ReadLinesOnceChanged then takes whatever it captures
// as changed.
void Adapter::ForgetLastRead() {
  MivoImageRef old = nullptr;
  {
    std::scoped_lock lock(last_read_.mu);
    if (last_read_.ok) old = last_read_.frame;
    last_read_.region = {};
    last_read_.frame = nullptr;
    last_read_.lines.clear();
    last_read_.ok = false;
  }
  MivoImageRelease(old);
}

Result<std::vector<ports::TextLine>> Adapter::ReadLinesOnceChanged(const ctx::Context& c, geom::Rect rect) {
  // ReadLines refuses an empty region, so both ways of reading answer it with the same error.
  if (rect.Empty()) return ReadLines(c, rect, ports::TextLevel::kQuick);
  const auto start = std::chrono::steady_clock::now();
  Frame previous;
  std::vector<ports::TextLine> previous_lines;
  // On a miss previous.image is not set by Recall, and the comparisons below are kept from using
  // it by !found.
  const bool found = Recall(rect, previous, previous_lines);

  // Captures until the picture differs from the previous read and two
  // captures 40 ms apart agree, or 500 ms have passed.
  auto release = [](Frame& f) {
    MivoImageRelease(f.image);
    f.image = nullptr;
  };
  // Looked at only before each sleep, so the last round may finish a little later than this.
  const clock::TimePoint deadline = clock_->Now() + milliseconds(500);
  auto current = CaptureReadFrame(c, rect);
  if (!current) {
    release(previous);
    return derrors::Fail(current.error());
  }
  // MivoImagesEqual gives 0 for pictures that differ. With no previous read there is nothing to
  // differ from, and only the settling is waited for.
  bool changed = !found || MivoImagesEqual(current->image, previous.image) == 0;
  bool unchanged_at_end = false;
  for (;;) {
    if (!(clock_->Now() < deadline)) {
      // Out of time: a picture that changed but never came to rest is read as it is now; one that
      // never changed is answered from the remembered lines.
      unchanged_at_end = !changed;
      break;
    }
    if (!clock_->Sleep(c, milliseconds(40))) {
      release(*current);
      release(previous);
      return derrors::Fail(OperationCanceled(c.Err().value_or(derrors::ErrCanceled())));
    }
    auto next = CaptureReadFrame(c, rect);
    if (!next) {
      release(*current);
      release(previous);
      return derrors::Fail(next.error());
    }
    // Uses changed as it stood before this capture, so the first different picture cannot settle
    // by itself. With A remembered and captures A, B, B, the first B sets changed and the second
    // one settles.
    const bool settled = changed && MivoImagesEqual(next->image, current->image) != 0;
    // Stays true once set, so a picture that returns to the old one still counts as changed and is
    // read again.
    if (!changed) changed = MivoImagesEqual(next->image, previous.image) == 0;
    // Only the older capture is released; current then takes over the reference held by next,
    // which must not be released as well.
    release(*current);
    *current = *next;
    if (settled) break;
  }
  release(previous);
  Result<std::vector<ports::TextLine>> lines = previous_lines;
  if (!unchanged_at_end) {
    lines = ReadFrameLines(c, *current, ports::TextLevel::kQuick);
    // A failed read leaves the earlier remembered one in place.
    if (lines) Remember(rect, *current, *lines);
  }
  release(*current);
  if (!lines) return lines;
  logger_->Debug("Read lines once changed", logging::Bool("unchanged", unchanged_at_end),
                 logging::Int("line_count", static_cast<std::int64_t>(lines->size())),
                 logging::Duration("duration", std::chrono::steady_clock::now() - start));
  return lines;
}

// ---- The lines helper ------------------------------------------------------------

Result<std::string> Adapter::HelperExecutable() {
  // Without a configured path the running executable is started again as its own helper.
  if (!helper_executable_.empty()) return helper_executable_;
  return ExecutablePath();
}

// The capture is made in this process and the recognition in the child. Picture and region go out
// as one request, and the answer comes back as pieces that are grouped into lines here. RunHelper
// watches c and kills the child when it ends.
Result<std::vector<ports::TextLine>> Adapter::ReadLinesInHelper(const ctx::Context& c, geom::Rect rect,
                                                                std::int64_t timeout_ms) {
  auto exe = HelperExecutable();
  if (!exe) return derrors::Fail(exe.error());
  MivoRect captured{};
  MivoImageRef picture = MivoCaptureRectAtScale(ToNative(rect), 2.0, &captured, timeout_ms);
  if (picture == nullptr) return derrors::Failf(derrors::kActionFailed, "failed to capture the region to read");
  auto frame = ImageToFrame(picture, 1);
  MivoImageRelease(picture);
  if (!frame) return derrors::Fail(frame.error());
  // The corners are cut to whole points and the size is taken between them. With x 10.6 and width
  // 5.7 the corners are 10 and 16 and the width 6, where cutting the width itself would give 5.
  const double x0 = std::trunc(captured.x), y0 = std::trunc(captured.y);
  const double x1 = std::trunc(captured.x + captured.width), y1 = std::trunc(captured.y + captured.height);
  // min and abs keep the sizes from going negative, which the request's reader would refuse.
  const LinesRegion region{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
  // The helper compares this version with its own, so an executable of another build on disk
  // refuses the request.
  auto request = EncodeLinesRequest(**frame, region, timeout_ms, "", buildinfo::Version());
  if (!request) return derrors::Fail(request.error());
  auto answer = RunHelper(c, *exe, lines_helper_, *request);
  if (!answer) return derrors::Fail(answer.error());
  auto pieces = DecodePieces(*answer);
  if (!pieces) return derrors::Fail(pieces.error());
  return GroupLines(*pieces);
}

// Answers a signal that is open while the warm-up runs and closed once it has ended, well or
// badly; ReadText polls it. Callers share one signal, and with it one warm-up. Without a helper it
// is closed from the start.
ports::SignalQueuePtr Adapter::PrepareAccurateRead() {
  if (auto ready = accurate_ready_.load()) return ready;
  auto made = std::make_shared<ports::SignalQueue>(0);
  if (lines_helper_.empty()) made->Close();
  std::shared_ptr<ports::SignalQueue> expected;
  // When two callers get here together one installs its queue; the other finds that queue in
  // expected, answers it and starts no thread.
  if (!accurate_ready_.compare_exchange_strong(expected, made)) return expected;
  if (lines_helper_.empty()) return made;
  std::scoped_lock lock(warm_mu_);
  // Tied to no caller's context, so one that gives up does not end the warm-up for the rest. 182
  // seconds is two more than the time-out ReadTextSample puts in its request, so the helper's own
  // limit runs out first.
  auto [warm_ctx, cancel] = ctx::WithTimeout(ctx::Context::Background(), std::chrono::seconds(182));
  warm_cancel_ = cancel;
  auto warmup = syncutil::StartThread([this, made, warm_ctx = warm_ctx] {
    const auto start = std::chrono::steady_clock::now();
    Status st = ReadTextSample(warm_ctx);
    if (!st) {
      logger_->Warn("Failed to prepare text recognition", logging::Err(st.error()));
    } else {
      logger_->Debug("Prepared text recognition",
                     logging::Duration("duration", std::chrono::steady_clock::now() - start));
    }
    // Closed after a failure too. ReadText then tries the helper all the same and falls back to
    // the fast read if that fails.
    made->Close();
  });
  if (warmup) {
    warmups_.push_back(std::move(*warmup));
  } else {
    // Ended as a failed warm-up would; the next caller tries again.
    logger_->Warn("Failed to prepare text recognition", logging::Err(warmup.error()));
    // Used as the expected value, so the slot is emptied only if it still holds this queue.
    // Callers that already have the queue are released by the Close below.
    std::shared_ptr<ports::SignalQueue> mine = made;
    accurate_ready_.compare_exchange_strong(mine, nullptr);
    made->Close();
  }
  return made;
}

// Sends a drawn sample through a full helper run. The answer is not decoded; that the child ended
// well is enough.
Status Adapter::ReadTextSample(const ctx::Context& c) {
  auto exe = HelperExecutable();
  if (!exe) return derrors::Fail(exe.error());
  MivoImageRef sample = MivoTextSampleImage();
  if (sample == nullptr) return derrors::Failf(derrors::kActionFailed, "failed to draw the text recognition sample");
  auto frame = ImageToFrame(sample, 1);
  MivoImageRelease(sample);
  if (!frame) return derrors::Fail(frame.error());
  // One point per pixel from the origin, which keeps the region within the reader's limits; no one
  // looks at the positions found.
  const LinesRegion region{0, 0, static_cast<double>((*frame)->width), static_cast<double>((*frame)->height)};
  auto request = EncodeLinesRequest(**frame, region, 180000, "", buildinfo::Version());
  if (!request) return derrors::Fail(request.error());
  auto answer = RunHelper(c, *exe, lines_helper_, *request);
  if (!answer) return derrors::Fail(answer.error());
  return {};
}

// ---- The text of a region ------------------------------------------------------------

Result<std::string> Adapter::ReadText(const ctx::Context& c, geom::Rect rect) {
  // Tested before the margin is added, which would give a region without size an area.
  if (rect.Empty()) {
    return derrors::Failf(derrors::kInvalidInput, "text reading needs a region with an area");
  }
  // Both readers capture the region with a margin on every side.
  const geom::Rect padded = rect.Inset(-kReadMargin);
  auto timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  bool warm = false;
  if (!lines_helper_.empty()) {
    auto ready = PrepareAccurateRead();
    // Does not wait: while the warm-up is still running, which includes the call that starts it,
    // this read goes the fast way.
    warm = ready->TryRecv().status == event::RecvStatus::kClosed;
  }
  if (warm) {
    const auto start = std::chrono::steady_clock::now();
    auto lines = ReadLinesInHelper(c, padded, *timeout);
    // An accurate read that finds no text is not final; like a failed one, it falls through to the
    // fast read.
    if (lines) {
      std::string text = JoinLines(*lines);
      if (!text.empty()) {
        logger_->Debug("Read text accurately",
                       logging::Duration("duration", std::chrono::steady_clock::now() - start));
        return text;
      }
    }
    // Once the caller's context has ended, no fast read is begun.
    if (auto err = c.Err()) return derrors::Fail(TextReadTimedOut(*err));
    if (!lines) logger_->Debug("Accurate text read failed, reading fast", logging::Err(lines.error()));
    // Asked for again because the helper's run has taken time since the first answer.
    timeout = CaptureTimeoutMS(c);
    if (!timeout) return derrors::Fail(timeout.error());
  }
  // A second read is refused at once instead of queued. A read whose caller has given up still
  // holds the turn until its task is through.
  std::optional<FastReadTurn> turn = FastReadTurn::Take();
  if (!turn) return derrors::Failf(derrors::kActionFailed, "a text read is already running");
  // The read owns what it touches, so it may run on after this call has
  // stopped waiting for it; it gives the turn back when done. When it cannot
  // be started, the turn goes back with the task that never ran.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::string>> result;
    std::int32_t cancel = 0;  // raised when this call stops waiting
  };
  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>();
    // The shared pointer keeps the lock, the result and the cancel flag alive for whichever side
    // ends last. The lambda is mutable so that the turn can be moved out of it.
    std::thread([shared, padded, timeout_ms = *timeout, turn = std::move(*turn)]() mutable {
      Result<std::string> got = ReadTextNow(padded, timeout_ms, &shared->cancel);
      { FastReadTurn done = std::move(turn); }
      // The turn went back in the block above, before the result is shown, so a caller that reads
      // again straight away does not find its own last read in the way.
      std::scoped_lock lock(shared->mu);
      shared->result = std::move(got);
      shared->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to start the text read",
                                        derrors::Error::Plain(e.what())));
  }
  std::unique_lock lock(shared->mu);
  // Also returns when the context ends, so the result is looked at once more; one that arrived by
  // then is still handed out.
  c.WaitUntil(lock, shared->cv, [&] { return shared->result.has_value(); });
  if (shared->result) return *shared->result;
  // The read stops waiting for its turn too, and gives the turn back.
  MivoCancelRead(&shared->cancel);
  return derrors::Fail(TextReadTimedOut(c.Err().value_or(derrors::ErrCanceled())));
}

}  // namespace mivo::vision
