// Reading the screen again: the accurate refine in the background, the
// re-read after acting on the application, the read after a scroll, and the
// decisions about scrolling at the text's edges.
#include <chrono>

#include "internal/app/modes/vim/vim.hpp"

namespace mivo::modes::vim {

namespace {

using namespace std::chrono_literals;
using screentext::Text;

// Covers the text read and the control detection together; the wait for the recognizer to get
// ready comes before it starts.
constexpr auto kRefineTimeout = 30s;
// A refine younger than this is cancelled when a new one is asked for; an older one may finish, as
// most of its work may be done.
constexpr auto kYoungRefine = 1500ms;
constexpr auto kRereadDelay = 80ms;
constexpr auto kScrolledReadTimeout = 5s;
constexpr double kEdgeFraction = 0.33;

ScrollKey EdgeScroll(services::ScrollDirection direction) {
  ScrollKey key;
  key.direction = direction;
  key.fraction = kEdgeFraction;
  return key;
}

bool Down(std::string_view key) { return key == "j" || key == "<Down>"; }
bool Up(std::string_view key) { return key == "k" || key == "<Up>"; }

}  // namespace

// --- the accurate refine ----------------------------------------------------------

void VimMode::refine() {
  // At most one refine runs at a time. A request during a running one starts nothing here: when
  // that one ends, applyRefine sees the changed generation and starts the next.
  if (s_.vision == nullptr) return;
  if (vim_->refining) {
    cancelYoungRefine();
    return;
  }
  startRefine();
}

// Expects the lock to be held. The slow work runs in the background on copies of region, lines and
// generation, and takes the lock again just to hand over its results.
void VimMode::startRefine() {
  Session& v = *vim_;
  v.refining = true;
  v.refine_started = s_.clock->Now();
  auto [c, cancel] = ctx::WithCancel(s_.ctx);
  v.refine_cancel = cancel;
  const ports::SignalQueuePtr ready = s_.vision->PrepareAccurateRead();
  v.preparing = ready != nullptr && !ready->Closed();
  if (v.preparing) redraw();
  auto started = s_.go([this, vision = s_.vision, keep = vim_, generation = v.generation, region = v.region,
                        lines = v.fast_lines, c = c, cancel = cancel, ready, preparing = v.preparing]() mutable {
    bool warm = true;
    // Ticks are drained until the queue closes, which means the reader is ready; a cancel ends the
    // wait early.
    while (ready != nullptr) {
      const event::Received<ports::Tick> got = ready->Recv(c);
      if (got.status == event::RecvStatus::kClosed) break;
      if (got.status == event::RecvStatus::kContextDone) {
        warm = false;
        break;
      }
    }
    // A cancelled run still goes through applyRefine, which clears refining and starts a new
    // refine if the text has changed meanwhile.
    if (!warm || c.Done()) {
      std::scoped_lock lock(s_.mu);
      applyRefine(keep, generation, region, derrors::Fail(c.Err().value_or(derrors::ErrCanceled())), {});
      cancel();
      return;
    }
    if (preparing) {
      std::scoped_lock lock(s_.mu);
      endRefineWait(keep, generation);
    }
    auto [rc, rcancel] = ctx::WithTimeout(c, kRefineTimeout);
    // The lines of the fast read serve as the result when an accurate read would not differ.
    derrors::Result<std::vector<ports::TextLine>> read = std::move(lines);
    if (vision->AccurateReadDiffers()) read = vision->ReadLines(rc, region, ports::TextLevel::kAccurate);
    config::HintsSegmentConfig segments;
    segments.targets = "controls";
    auto controls = vision->DetectSegmentsAsRead(rc, region, segments);
    rcancel();
    {
      std::scoped_lock lock(s_.mu);
      // Failed control detection costs the icons but not the text.
      applyRefine(keep, generation, region, std::move(read),
                  controls ? std::move(*controls) : std::vector<element::ElementPtr>{});
    }
    cancel();
  });
  if (!started) {
    // The caller already holds the lock, so the failure is applied directly.
    applyRefine(vim_, v.generation, v.region, derrors::Fail(started.error()), {});
    cancel();
  }
}

void VimMode::cancelYoungRefine() {
  Session& v = *vim_;
  if (!v.refining || v.refine_cancel == nullptr) return;
  if (v.preparing || s_.clock->Now() - v.refine_started < kYoungRefine) v.refine_cancel();
}

void VimMode::endRefineWait(const SessionPtr& session, std::uint64_t generation) {
  if (!current(session.get()) || session->generation != generation || !session->preparing) return;
  session->preparing = false;
  // The age counts from here, so time spent on preparation does not make a refine look old to
  // cancelYoungRefine.
  session->refine_started = s_.clock->Now();
  redraw();
}

void VimMode::applyRefine(const SessionPtr& session, std::uint64_t generation, geom::Rect region,
                          derrors::Result<std::vector<ports::TextLine>> lines,
                          std::vector<element::ElementPtr> controls) {
  if (!current(session.get())) return;
  Session& v = *session;
  v.refining = false;
  v.preparing = false;
  v.refine_cancel = nullptr;
  // The text was replaced while this refine ran, so its result no longer fits. While stale, no new
  // one is started, because the read after the scroll does that through applyRead.
  if (v.generation != generation) {
    if (!v.stale) refine();
    return;
  }
  v.reading = false;
  if (!lines) {
    s_.logger->Debug("Accurate vim read failed", logging::Err(lines.error()));
  } else {
    std::vector<screentext::Word> words = Words(*lines, region);
    std::vector<screentext::Word> icons = Icons(controls, words, region);
    words.insert(words.end(), icons.begin(), icons.end());
    screentext::TextPtr text = screentext::New(words);
    // The result is parked first, since the swap may have to wait; an empty result leaves the
    // present text in place.
    if (!text->String().empty()) v.refined = std::move(text);
  }
  if (!swapInRefined()) redraw();
}

// Swaps only between commands and outside typing, because a half-entered command or an insert
// holds offsets into the old text. Otherwise refined stays put and cursorMoved tries again. True
// means the caller must not redraw.
bool VimMode::swapInRefined() {
  const SessionPtr v = vim_;
  if (v->refined == nullptr || !v->machine->Idle() || v->typing) return false;
  screentext::TextPtr text = std::exchange(v->refined, nullptr);
  // Offsets differ between the two texts, so the cursor is carried over by its point on screen;
  // without a point it goes to the start.
  const std::optional<geom::Point> was = v->text()->Point(v->host->Cursor());
  replaceText(text, was ? text->Nearest(*was) : 0);
  if (!current(v.get())) return true;
  // The jump labels point into the old text and are found again.
  if (v->jump) findJumpTargets();
  redraw();
  return true;
}

// --- reading after acting ---------------------------------------------------------

void VimMode::reread(geom::Point point) {
  // Gives the application time to draw the change before it is read.
  s_.clock->Sleep(s_.ctx, kRereadDelay);
  applyRead(point, readText(vim_->region));
}

// A failed or empty read keeps the old text. Otherwise the cursor goes to the character nearest to
// the point.
void VimMode::applyRead(geom::Point point, const derrors::Result<Read>& read) {
  const SessionPtr v = vim_;
  if (!read || read->text->String().empty()) {
    s_.logger->Debug("Vim read after acting on the app found nothing",
                     logging::Err(read ? derrors::MaybeError{} : derrors::MaybeError{read.error()}));
    redraw();
    return;
  }
  replaceText(read->text, read->text->Nearest(point));
  if (!current(v.get())) return;
  // Must be raised before refine() below, so that a refine still at work on the former text is
  // recognised as outdated. The parked result belongs to that text too and is dropped.
  ++v->generation;
  v->reading = true;
  v->refined.reset();
  v->fast_lines = read->lines;
  if (v->follow) moveToCursor();
  redraw();
  refine();
}

void VimMode::replaceText(screentext::TextPtr text, int64_t cursor) {
  const SessionPtr v = vim_;
  // A visual selection holds offsets into the old text, so it is ended before the text goes.
  if (v->machine->GetMode() == engine::Mode::kVisual && !feed("<Esc>")) return;
  v->host->Replace(std::move(text), cursor);
}

// --- reading after a scroll ----------------------------------------------------------

void VimMode::readAfterScroll() {
  Session& v = *vim_;
  // The earlier read is cancelled, and the new task waits for its signal before reading, so the
  // two don't overlap. The wait is in the task and does not hold up the caller.
  std::shared_ptr<syncutil::Signal> previous = cancelScrolledRead();
  if (s_.vision == nullptr) return;
  auto [c, cancel] = ctx::WithTimeout(s_.ctx, kScrolledReadTimeout);
  auto done = std::make_shared<syncutil::Signal>();
  v.read_cancel = cancel;
  v.read_done = done;
  auto started = s_.go([this, vision = s_.vision, keep = vim_, region = v.region, seq = v.scroll_seq, c = c,
                        cancel = cancel, done, previous] {
    if (previous != nullptr) previous->Wait();
    auto lines = vision->ReadLinesOnceChanged(c, region);
    // Fired before the lock is asked for: a holder of the lock may wait on it.
    done->Fire();
    {
      std::scoped_lock lock(s_.mu);
      applyScrolled(keep, seq, std::move(lines));
    }
    cancel();
  });
  if (!started) {
    done->Fire();
    // No task will run, so the signal is fired and the failure applied here; otherwise a later
    // wait on it would hang.
    applyScrolled(vim_, v.scroll_seq, derrors::Fail(started.error()));
    cancel();
  }
}

void VimMode::applyScrolled(const SessionPtr& session, std::uint64_t seq,
                            derrors::Result<std::vector<ports::TextLine>> lines) {
  // Drops a result that came too late: another scroll has changed the number, or a key has already
  // read the screen itself and cleared stale.
  if (!current(session.get()) || !session->stale || session->scroll_seq != seq) return;
  finishScrolled(lines);
}

// Reads at once, for a key that needs the text now. It waits for the background read while holding
// the lock, which works because that read fires its signal before asking for the lock.
bool VimMode::readScrolled() {
  if (auto done = cancelScrolledRead()) done->Wait();
  if (s_.vision == nullptr) {
    return finishScrolled(derrors::Fail(derrors::New(derrors::kNotSupported, "no vision port to read the screen with")));
  }
  auto [c, cancel] = ctx::WithTimeout(s_.ctx, kScrolledReadTimeout);
  auto lines = s_.vision->ReadLinesOnceChanged(c, vim_->region);
  cancel();
  return finishScrolled(lines);
}

// On failure stale stays set, so the next key that needs the text tries again.
bool VimMode::finishScrolled(const derrors::Result<std::vector<ports::TextLine>>& lines) {
  const SessionPtr v = vim_;
  if (lines) {
    screentext::TextPtr text = screentext::New(Words(*lines, v->region));
    if (!text->String().empty()) {
      const std::string pending = std::exchange(v->after_scroll, {});
      v->stale = false;
      applyRead(v->stale_near, Read{text, *lines});
      // The key that scrolled at the edge is played now: "j" on the last line first scrolled and
      // here moves down in the new text. It is left out while a mapping is half entered, since it
      // would become part of it.
      if (!pending.empty() && current(v.get()) && !v->machine->Waiting() && feed(pending)) {
        if (v->follow) moveToCursor();
        redraw();
      }
      return true;
    }
  }
  s_.logger->Debug("Vim read after a scroll found nothing",
                   logging::Err(lines ? derrors::MaybeError{} : derrors::MaybeError{lines.error()}));
  return false;
}

// Returns the cancelled read's signal for the caller to wait on, or null if there was none.
std::shared_ptr<syncutil::Signal> VimMode::cancelScrolledRead() {
  Session& v = *vim_;
  if (v.read_cancel == nullptr) return nullptr;
  v.read_cancel();
  v.read_cancel = nullptr;
  return std::exchange(v.read_done, nullptr);
}

// --- scrolling at the edges ------------------------------------------------------------

bool VimMode::continuesScroll(const std::string& key) const {
  if (!vim_->machine->Waiting() && !bareKey()) return false;
  std::vector<std::string> keys = vim_->held;
  keys.push_back(key);
  return vim_->keymap.Leads(vim_->machine->GetMode(), keys, [](const std::vector<std::string>& rhs) {
    return rhs.size() == 1 && ScrollPlug(rhs.front()).has_value();
  });
}

std::optional<ScrollKey> VimMode::edgeScroll(const std::string& key) const {
  if (vim_->after_scroll.empty() || key != vim_->after_scroll) return std::nullopt;
  const std::string edge = edgeKey(key);
  if (Down(edge)) return EdgeScroll(services::ScrollDirection::kDown);
  if (Up(edge)) return EdgeScroll(services::ScrollDirection::kUp);
  return std::nullopt;
}

bool VimMode::scrollAtEdge(const std::string& key, const std::string& edge, int64_t line_before) {
  const int64_t line = cursorLine();
  const int64_t last = vim_->text()->Lines() - 1;
  if (Down(edge) && line == line_before && line == last) {
    scroll(EdgeScroll(services::ScrollDirection::kDown));
  } else if (Up(edge) && line == line_before && line == 0) {
    scroll(EdgeScroll(services::ScrollDirection::kUp));
  } else {
    return false;
  }
  // Remembered only if the scroll left the text stale; the session may also have ended during it,
  // hence the null test.
  if (vim_ != nullptr && vim_->stale) vim_->after_scroll = key;
  return true;
}

void VimMode::centerLine() {
  Session& v = *vim_;
  int offset = 0;
  if (std::optional<geom::Rect> box = v.text()->Box(v.host->Cursor())) {
    const int top = v.region.min.y;
    const int bottom = v.region.max.y;
    offset = (box->min.y - top) - ((bottom - top) - box->Dy()) / 2;
  }
  ScrollKey key;
  if (offset > 0) {
    key.direction = services::ScrollDirection::kDown;
    key.pixels = offset;
  } else if (offset < 0) {
    key.direction = services::ScrollDirection::kUp;
    key.pixels = -offset;
  } else {
    redraw();
    return;
  }
  scroll(key);
}

}  // namespace mivo::modes::vim
