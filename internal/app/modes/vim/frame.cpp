// The vim frame (cursor, selection, matches, container, status line, lens,
// jump labels) and the yank: the copy to the clipboard, the flash of the
// yanked ranges and the notice that reports the copy.
#include <algorithm>
#include <chrono>

#include "internal/app/modes/vim/vim.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::modes::vim {

namespace {

using namespace std::chrono_literals;
using screentext::Text;

constexpr auto kFlashTime = 250ms;
constexpr auto kClipboardTimeout = 2s;
constexpr std::string_view kPreparing =
    "Preparing text recognition\nHappens once after an install or a macOS update and takes about a minute. "
    "Moving around works meanwhile.";

}  // namespace

// Builds a complete frame from the session on each call and changes nothing in the session.
// Outside the typing state the session must hold a text, since v.text() is dereferenced without a
// check.
ports::VimFrame VimMode::Frame() const {
  const Session& v = *vim_;
  engine::Machine& m = *v.machine;
  ports::VimFrame f;
  f.screen = s_.screen_bounds;
  f.region = v.shown;
  f.pending = m.Pending();
  // -1 stands for "no current match"; status() then shows "-" in place of the number.
  f.current = -1;
  // While keys go to the app, only the screen, region, pending flag and status are filled in. The
  // return comes before the first use of the text.
  if (v.typing) {
    f.status = {"INSERT", ports::VimModeKind::kOther, "typing into the app, Escape to stop", "", false};
    return f;
  }
  const Text& t = *v.text();
  const int64_t cursor = v.host->Cursor();
  // With a single container there is nothing to tell apart, so neither container nor block is set.
  if (std::optional<int> at = t.ContainerAt(cursor); at && t.Containers().size() > 1) {
    const screentext::Container& c = t.Containers()[*at];
    f.container = c.bounds;
    if (c.parent > 0 && static_cast<std::size_t>(c.parent) < t.Tree().size()) f.block = t.Tree()[c.parent].bounds;
  }
  if (std::optional<geom::Rect> box = t.Box(cursor)) f.cursor = *box;

  if (std::optional<engine::Selection> sel = m.GetSelection()) {
    std::vector<std::pair<int64_t, int64_t>> pieces;
    // A block selection brings one range per line, and lines it does not reach are empty ranges to
    // skip. Other kinds are one run from Start to End, which LineSegments cuts at the line breaks.
    if (sel->Block) {
      for (const auto& line : sel->Lines) {
        if (line[0] < line[1]) pieces.emplace_back(line[0], line[1]);
      }
    } else {
      pieces = LineSegments(t, sel->Start, sel->End);
    }
    for (const auto& [from, to] : pieces) {
      if (auto r = LineRect(t, from, to)) f.selection.push_back(*r);
    }
  }

  // The three sources of matches exclude each other: jump targets come before the preview of a
  // substitution, and that before the search matches.
  if (v.jump) {
    for (std::size_t i = 0; i < v.jump->matches.size(); ++i) {
      const screentext::Range& match = v.jump->matches[i];
      if (auto r = LineRect(t, match.start, match.end)) f.matches.push_back(*r);
      const std::optional<geom::Rect> box = JumpLabelBox(t, match);
      // labels runs parallel to matches. A label is empty when FindJumpTargets ran out of letters;
      // that match is still marked but cannot be picked by a letter.
      if (box && !v.reading && !v.jump->labels[i].empty()) f.labels.push_back({v.jump->labels[i], *box});
    }
  } else if (m.Substituting()) {
    for (const engine::Edit& e : m.Preview(0, t.Len()).edits) {
      // An edit that only inserts has start == end; it is taken as one byte long, so the character
      // at the insertion point is marked.
      if (auto r = LineRect(t, e.start, std::max(e.end, e.start + 1))) f.matches.push_back(*r);
    }
  } else {
    const std::vector<engine::Range> matches = m.Matches(t, 0, t.Len());
    const engine::IncrementalHit hit = m.Incremental();
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (auto r = LineRect(t, matches[i].start, matches[i].end)) f.matches.push_back(*r);
      // During an incremental search the hit decides which match is current, not the cursor.
      // Otherwise it is the match around the cursor, with the end excluded: for 5..9 a cursor at 7
      // counts, one at 9 does not.
      if (hit.ok) {
        if (matches[i].start == hit.start) f.current = static_cast<int>(i);
      } else if (matches[i].start <= cursor && cursor < matches[i].end) {
        f.current = static_cast<int>(i);
      }
    }
  }
  if (v.reading && v.preparing) f.notice = std::string(kPreparing);
  // The flash has no field of its own: its rectangles are added to the selection and drawn like
  // it.
  f.selection.insert(f.selection.end(), v.flash.begin(), v.flash.end());
  // Must come before MoveFrame, which drops matches that leave the region and renumbers the
  // current one; the counter keeps the numbers from before the shift.
  f.status = status(f.current, f.matches.size());
  f.lens = Lens(t, cursor);
  // The text is out of date, so the frame is shifted until the cursor character lies at
  // stale_near. With stale_near (300, 200) and the character at (100, 150), the shift is (200,
  // 50).
  if (v.stale) {
    if (std::optional<geom::Point> at = t.Point(cursor)) {
      MoveFrame(f, v.stale_near.x - at->x, v.stale_near.y - at->y, v.region);
    }
  }
  return f;
}

// The left text has a fixed priority: jump query, command line, message of the machine, notice of
// the session, then the keys shown by the machine. A message therefore hides a notice such as the
// one set by yank.
ports::VimStatus VimMode::status(int current, std::size_t matches) const {
  const Session& v = *vim_;
  const engine::Machine& m = *v.machine;
  ports::VimStatus st;
  std::tie(st.mode, st.kind) = modeName();
  if (v.jump) {
    st.text = "s" + v.jump->query;
    st.typed = true;
  } else if (m.GetMode() == engine::Mode::kCommandLine) {
    std::string line = m.Line();
    // Clamped because std::string::insert throws for a position past the end.
    const auto at = static_cast<std::size_t>(std::clamp<int64_t>(m.LineCursor(), 0, static_cast<int64_t>(line.size())));
    line.insert(at, "\u258F");
    if (v.completion) line += "   " + CompletionList(*v.completion);
    st.text = std::move(line);
    st.typed = true;
  } else if (!m.Message().empty()) {
    st.text = m.Message();
  } else if (!v.notice.empty()) {
    st.text = v.notice;
  } else {
    st.text = m.Shown();
  }
  std::vector<std::string> right;
  if (m.Recording() != 0) right.push_back("recording @" + sorn::unicode::EncodeRune(m.Recording()));
  if (matches > 0) {
    // During a substitution the matches are pending edits, so only their number is shown.
    // Otherwise current 2 of 12 matches reads "[3/12]", and "[-/12]" without a current one.
    if (vim_->machine->Substituting()) {
      right.push_back(ChangeCount(matches));
    } else {
      right.push_back("[" + (current >= 0 ? std::to_string(current + 1) : std::string("-")) + "/" +
                      std::to_string(matches) + "]");
    }
  }
  if (v.reading || v.stale) right.emplace_back("reading\u2026");
  st.right = Joined(right, "   ");
  return st;
}

// The order of the checks decides: a jump hides everything else, and a selection is named before
// the command line or pending keys. INSERT is not found here, because Frame sets it itself.
std::pair<std::string, ports::VimModeKind> VimMode::modeName() const {
  using ports::VimModeKind;
  if (vim_->jump) return {"JUMP", VimModeKind::kOther};
  engine::Machine& m = *vim_->machine;
  if (std::optional<engine::Selection> sel = m.GetSelection()) {
    if (sel->Kind == "V") return {"V-LINE", VimModeKind::kVisual};
    if (sel->Kind == "<C-v>") return {"V-BLOCK", VimModeKind::kVisual};
    return {"VISUAL", VimModeKind::kVisual};
  }
  if (m.GetMode() == engine::Mode::kCommandLine) return {"COMMAND", VimModeKind::kOther};
  if (m.Pending()) return {"PENDING", VimModeKind::kOther};
  return {"NORMAL", VimModeKind::kNormal};
}

void VimMode::redraw(std::string_view phrase) { s_.redrawFrame(Frame(), phrase); }

// The passed text is copied only if the machine reports no flash ranges; otherwise the copy is put
// together from those ranges, one part per range. The flash and the notice appear with the next
// frame, as this method does not redraw.
void VimMode::yank(const std::string& text) {
  Session& v = *vim_;
  const Text& t = *v.text();
  const engine::FlashRanges ranges = v.machine->Flash();
  v.flash.clear();
  std::string copied = text;
  if (!ranges.ranges.empty()) {
    std::vector<std::string> parts;
    for (const engine::Range& r : ranges.ranges) parts.push_back(t.AppText(r.start, r.end));
    copied = Joined(parts, "\n");
  }
  for (const engine::Range& r : ranges.ranges) {
    for (const auto& [from, to] : LineSegments(t, r.start, r.end)) {
      if (auto rect = LineRect(t, from, to)) v.flash.push_back(*rect);
    }
  }
  v.notice = CopiedNotice(copied);
  // Each yank takes a new number, and both callbacks give up when it has moved on. If yank 5
  // follows yank 4 within the flash time, the timer of 4 leaves the flash of 5 alone.
  const std::uint64_t seq = ++v.flash_seq;
  // The callbacks run later, when vim_ may point to another session, so they carry the session
  // they belong to and compare it with the current one.
  const SessionPtr keep = vim_;
  (void)s_.startTimer(kFlashTime, [this, keep, seq] {
    std::scoped_lock lock(s_.mu);
    clearFlash(keep, seq);
  });
  if (s_.clipboard == nullptr) return;
  // The write may take up to kClipboardTimeout, so the task works on its own copy of the text and
  // takes the lock only after a failure, to change the notice.
  auto started = s_.go([this, clipboard = s_.clipboard, keep, seq, copied, c = s_.ctx] {
    auto [wc, cancel] = ctx::WithTimeout(c, kClipboardTimeout);
    derrors::Status written = clipboard->WriteText(wc, copied);
    cancel();
    if (written) return;
    s_.logger->Warn("Failed to copy the yank to the clipboard", logging::Err(written.error()));
    // The notice said "copied"; it must not stay when the copy failed.
    std::scoped_lock lock(s_.mu);
    if (!current(keep.get()) || keep->flash_seq != seq) return;
    keep->notice = "not copied, the clipboard refused the text";
    redraw();
  });
  // The task was not started, so no callback will correct the notice; it is replaced here.
  if (!started) v.notice = "not copied, the clipboard refused the text";
}

// Called with s_.mu held. An empty flash means there is nothing to take off the screen, so the
// redraw is saved.
void VimMode::clearFlash(const SessionPtr& session, std::uint64_t seq) {
  if (!current(session.get()) || session->flash_seq != seq || session->flash.empty()) return;
  session->flash.clear();
  redraw();
}

}  // namespace mivo::modes::vim
