// Replaying one key's edits on the focused application: a caret click, Shift
// with arrow keys to select, then the replacement typed (or Delete), from
// the last edit to the first so that the edits still to do keep their
// places. Edits on one line of one block are chained with arrow keys; before
// the replay leaves such a run for the next one it waits until the
// application visibly shows the run's result.
#include <algorithm>
#include <chrono>
#include <deque>

#include "internal/app/modes/vim/vim.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::modes::vim {

namespace {

using namespace std::chrono_literals;
using screentext::Text;

// Keys sent after a click must not arrive before the application has placed its caret.
constexpr auto kClickPause = 60ms;
constexpr auto kLandTimeout = 1s;
constexpr auto kLandPoll = 20ms;
constexpr std::string_view kClickFailed = "stopped, the click that places the caret failed";
constexpr std::string_view kNoCaret = "stopped, nothing on screen to place the caret at";

// A negative count gives no keys.
std::vector<std::string> Repeated(int64_t n, const std::string& key) {
  return std::vector<std::string>(static_cast<std::size_t>(std::max<int64_t>(n, 0)), key);
}

int64_t LineEndFrom(const std::string& s, int64_t p) {
  const std::size_t nl = s.find('\n', static_cast<std::size_t>(std::max<int64_t>(p, 0)));
  return nl == std::string::npos ? static_cast<int64_t>(s.size()) : static_cast<int64_t>(nl);
}

}  // namespace

// Offsets in the edits refer to the text before this step, so clicks, selections and counts below
// are worked out on that text and not on the engine's changed one.
void VimMode::applyEdits() {
  const SessionPtr v = vim_;
  const std::vector<engine::Edit> edits = v->edits;
  const screentext::TextPtr before = v->before != nullptr ? v->before : v->text();
  const Text& t = *before;
  const std::optional<geom::Point> caret = CaretIn(t, edits.front().start);
  if (!caret) {
    // A text without boxes (an emptied field) gives no place to click.
    v->edits.clear();
    v->last_insert.reset();
    if (v->machine->GetMode() == engine::Mode::kInsert && !feed("<Esc>")) return;
    v->notice = std::string(kNoCaret);
    reread(v->region.Center());
    return;
  }

  // A single deletion that ends in insert mode is left selected rather than deleted: the first
  // character typed replaces it. erase_on_escape covers an insert that ends with nothing typed.
  const bool change = edits.size() == 1 && edits[0].text.empty() && edits[0].start < edits[0].end &&
                      v->machine->GetMode() == engine::Mode::kInsert;
  if (change) {
    if (!selectIn(t, edits[0].start, edits[0].end)) {
      stopEdit(*caret);
      return;
    }
    v->edits.clear();
    v->erase_on_escape = true;
    startTyping(*caret, false);
    return;
  }

  // The clicks move the pointer, so its place is kept and restored after the replay unless the
  // pointer follows the cursor.
  std::optional<geom::Point> pointer;
  if (s_.system != nullptr) {
    if (auto at = s_.system->CursorPosition(s_.ctx)) pointer = *at;
  }
  const engine::Edit* previous = nullptr;
  int64_t previous_keys = 0;
  std::deque<engine::Edit> run;
  bool failed = false;
  // Counting down keeps the offsets of the remaining edits valid, since nothing before them has
  // changed yet.
  for (std::size_t i = edits.size(); i-- > 0;) {
    const engine::Edit& e = edits[i];
    const std::vector<std::string> keys = EditKeys(e.text).value_or(std::vector<std::string>{});
    // Nothing to type and no character in the application to remove, so no key is needed.
    if (e.text.empty() && t.AppChars(e.start, e.end) == 0) continue;
    const bool continues = previous != nullptr && SameRun(t, e.start, previous->start);
    if (!continues && !run.empty()) {
      if (!awaitLine(t, {run.begin(), run.end()})) {
        // The edit at i is not done yet, so with i = 1 the edits 1 and 0 remain and the notice
        // says 2.
        v->notice = textfmt::Sprintf("stopped with %d left, the app did not show the last change",
                                     static_cast<int64_t>(i + 1));
        break;
      }
      run.clear();
    }
    if (continues) {
      // The caret stands behind what the previous edit typed. If that edit began at 20 and took 3
      // keys, and this one covers 10 to 12, then 3 + 8 = 11 Lefts reach offset 12 and 2
      // Shift+Lefts select the range, given one application character per offset.
      feedKeys(Repeated(previous_keys + t.AppChars(e.end, previous->start), "Left"));
      feedKeys(Repeated(t.AppChars(e.start, e.end), "Shift+Left"));
      typeOver(t, e, keys);
    } else if (e.start < e.end) {
      if (!selectIn(t, e.start, e.end)) {
        failed = true;
        break;
      }
      typeOver(t, e, keys);
    } else {
      const std::optional<geom::Point> at = CaretIn(t, e.start);
      if (!at || !click(*at)) {
        failed = true;
        break;
      }
      feedKeys(keys);
    }
    // Edits arrive last to first; pushing to the front keeps the run in text order, as awaitLine
    // needs it.
    run.push_front(e);
    previous = &e;
    previous_keys = static_cast<int64_t>(keys.size());
  }

  v->edits.clear();
  if (!v->follow && pointer && s_.system != nullptr) (void)s_.system->MoveCursorToPoint(s_.ctx, *pointer, false);
  if (failed) {
    stopEdit(*caret);
    return;
  }
  // The insert goes on by hand in the application, so the screen is not read again yet.
  if (v->machine->GetMode() == engine::Mode::kInsert) {
    startTyping(typingStart(t, edits.front(), *caret), false);
    return;
  }
  // The latest change was no insert, so the next "." must go to the engine instead of
  // repeatInsert.
  v->last_insert.reset();
  reread(*caret);
}

// A range that begins with a line break is selected backwards from its end, other ranges forwards
// from their start. The arrow count is in application characters, which can differ from the
// distance between the offsets.
bool VimMode::selectIn(const Text& t, int64_t start, int64_t end) {
  const auto [from, to] = BreakBefore(t, start, end);
  const bool starts_with_break = from >= 0 && from < t.Len() && t.String()[from] == '\n';
  const std::optional<geom::Point> at = starts_with_break ? CaretIn(t, to) : CaretIn(t, t.AppStart(from));
  if (!at || !click(*at)) return false;
  feedKeys(Repeated(t.AppChars(from, to), starts_with_break ? "Shift+Left" : "Shift+Right"));
  return true;
}

bool VimMode::click(geom::Point point) {
  if (s_.action_service == nullptr) return false;
  if (auto done = s_.action_service->PerformActionAtPoint(s_.ctx, "left_click", point, {}); !done) {
    s_.logger->Warn("Vim click failed", logging::Err(done.error()));
    return false;
  }
  s_.clock->Sleep(s_.ctx, kClickPause);
  return true;
}

// Stops at the first key that fails, so later keys are not sent without it.
bool VimMode::feedKeys(const std::vector<std::string>& keys) {
  if (s_.key_feed == nullptr) return false;
  for (const std::string& key : keys) {
    if (auto sent = s_.key_feed->Feed(s_.ctx, key); !sent) {
      s_.logger->Debug("Failed to send a key to the app", logging::String("key", key), logging::Err(sent.error()));
      return false;
    }
  }
  return true;
}

// Delete is sent only when something is selected and nothing replaces it. An empty edit on an
// empty range sends nothing, as a Delete there would take the next character.
void VimMode::typeOver(const Text&, const engine::Edit& edit, const std::vector<std::string>& keys) {
  if (!edit.text.empty() || edit.start == edit.end) {
    feedKeys(keys);
  } else {
    feedKeys({"Delete"});
  }
}

// Builds the line as it should look after the run and reads that part of the screen until it
// shows. In "foo bar baz", replacing "bar" with "x" gives "foo " + "x" + " baz". The run must be
// in text order and not empty.
bool VimMode::awaitLine(const Text& t, const std::vector<engine::Edit>& run) {
  const std::string& s = t.String();
  const int64_t line_start = t.LineStart(t.LineOf(run.front().start));
  const int64_t line_end = LineEndFrom(s, line_start);
  // The last edit may reach past the first line when it removes a break, so the unchanged rest is
  // taken from the line where the run ends.
  const int64_t run_end = LineEndFrom(s, run.back().end);
  std::string expected = s.substr(line_start, run.front().start - line_start);
  for (std::size_t i = 0; i < run.size(); ++i) {
    expected += run[i].text;
    if (i + 1 < run.size()) expected += s.substr(run[i].end, run[i + 1].start - run[i].end);
  }
  const int64_t tail = std::max(run.back().end, line_start);
  if (run_end > tail) expected += s.substr(tail, run_end - tail);

  // The level comes from comparing the old line with the expected one, and both the wanted text
  // and every read are brought to it before they are compared. Without a level the wait can't tell
  // that the change has landed.
  const std::optional<int> level = LandLevel(s.substr(line_start, line_end - line_start), expected);
  if (!level) return false;
  const std::string wanted = LandKey(*level, expected);
  const std::optional<geom::Rect> line = LineRect(t, t.AppStart(line_start), std::max(run_end, line_start + 1));
  if (!line) return false;
  int x0 = line->min.x;
  if (std::optional<int> holder = t.ContainerAt(line_start)) x0 = std::min(x0, t.Containers()[*holder].bounds.min.x);

  const geom::Rect region = vim_->region;
  const int64_t h = line->Dy();
  const int64_t n = static_cast<int64_t>(wanted.size());
  const int64_t w = std::max<int64_t>(region.max.x - x0, 1);
  // Leaves room for the new text to wrap. For 100 bytes, cells 8 wide and 400 of width this gives
  // 800 / 400 + 2 = 4 rows; with a line height of 20 the area reaches 30 * 4 = 120 below the
  // line's top and starts 5 above it.
  const int64_t rows = n * t.CellWidth() / w + 2;
  const int64_t bottom = line->min.y + (h * 3 / 2) * rows;
  const int64_t top = line->min.y - h / 4;
  // Limits the 64-bit sums before they are narrowed to int.
  auto clampInt = [](int64_t x) { return static_cast<int>(std::clamp<int64_t>(x, -(int64_t{1} << 30), int64_t{1} << 30)); };
  const geom::Rect area = geom::Rect{{std::min(x0, region.max.x), clampInt(std::min(top, bottom))},
                                     {std::max(x0, region.max.x), clampInt(std::max(top, bottom))}}
                              .Intersect(region);

  const clock::TimePoint deadline = clock::After(s_.clock->Now(), kLandTimeout);
  // Reads at least once before looking at the deadline; a failed read counts as "not shown yet".
  for (;;) {
    derrors::Result<Read> read = readText(area);
    if (read && LandKey(*level, read->text->String()).find(wanted) != std::string::npos) return true;
    if (s_.clock->Now() >= deadline || s_.ctx.Done()) return false;
    s_.clock->Sleep(s_.ctx, kLandPoll);
  }
}

// Text with line breaks can leave the engine's cursor inside it, while the application's caret is
// behind the last character sent. The caret is moved back with Lefts, and its place on screen is
// estimated because the new lines have not been read.
geom::Point VimMode::typingStart(const Text& t, const engine::Edit& edit, geom::Point caret) {
  if (edit.text.find('\n') == std::string::npos) return caret;
  const int64_t k = std::clamp<int64_t>(vim_->host->Cursor() - edit.start, 0, static_cast<int64_t>(edit.text.size()));
  // The "x" stands for the text before the cursor, so the rest is not taken for the start of a
  // line; it is subtracted from the count again.
  const std::string typed_after = WithoutIndent("x" + edit.text.substr(k));
  feedKeys(Repeated(static_cast<int64_t>(screentext::Characters(typed_after).size()) - 1, "Left"));
  const int64_t first = t.AppStart(t.LineStart(t.LineOf(edit.start)));
  const std::optional<geom::Rect> box = t.Box(first);
  if (!box) return caret;
  // One and a half box heights per break: with a height of 20, two breaks put the caret 60 lower.
  const int64_t breaks = std::count(edit.text.begin(), edit.text.begin() + k, '\n');
  return {box->min.x - 1, caret.y + static_cast<int>(box->Dy() * breaks * 3 / 2)};
}

// Some edits may already have reached the application, so the screen is read again instead of
// keeping the engine's version. The notice is set after the Escape and before the redraw in
// reread.
void VimMode::stopEdit(geom::Point caret) {
  const SessionPtr v = vim_;
  v->edits.clear();
  v->last_insert.reset();
  if (v->machine->GetMode() == engine::Mode::kInsert && !feed("<Esc>")) return;
  v->notice = std::string(kClickFailed);
  reread(caret);
}

}  // namespace mivo::modes::vim
