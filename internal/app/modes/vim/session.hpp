// The vim session: one engine over the text read off the screen, the screen
// host it runs on, the keymap, and everything one key leaves behind for the
// vim mode to carry out on the application (edits to replay, host actions,
// a yank). Also the pure pieces of the vim mode that need no handler: words
// from recognised lines, caret points, replay keys and levels, counts, the
// frame's helpers, typing and jump-label arithmetic.
//
// Not locked: a session is only touched with the mode handler's lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/modes/state.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/screentext/host.hpp"
#include "internal/domain/screentext/keymap.hpp"
#include "internal/domain/screentext/text.hpp"
#include "internal/geom/geom.hpp"
#include "internal/ports/overlay.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"
#include "sorn/vim/machine.hpp"

namespace mivo::modes::vim {

namespace engine = sorn::vim;

// Per key: at most this many edits in one change, this many keys plus
// replaced characters, and this many queued host actions.
inline constexpr std::size_t kMaxEdits = 64;
inline constexpr int64_t kMaxKeys = 2000;
inline constexpr std::size_t kMaxActs = 8;

// One completed insert: the keys that entered insert mode and the key
// strings typed into the application meanwhile.
struct Insert {
  std::vector<std::string> command;
  std::vector<std::string> typed;
};

// Ex-name completion on the command line. `at` equal to the number of
// matches stands for the typed text.
struct Completion {
  std::string typed;
  std::vector<std::string> matches;
  std::size_t at = 0;
};

// Jump labels: the query typed so far, its matches (byte ranges, nearest to
// the cursor first) and one label per match (empty when the alphabet ran
// out).
struct Jump {
  std::string query;
  std::vector<screentext::Range> matches;
  std::vector<std::string> labels;
};

// One scroll of the application. pixels, when above 0, is the distance;
// else lines (text lines), columns (cells) or fraction (of the shown
// rectangle). stays: the vim cursor keeps its place on the screen.
struct ScrollKey {
  services::ScrollDirection direction = services::ScrollDirection::kDown;
  int pixels = 0;
  int lines = 0;
  int columns = 0;
  double fraction = 0;
  bool stays = false;
};

// A host action queued during an engine step, run after it.
using Act = std::function<void()>;

struct Session {
  std::unique_ptr<engine::Machine> machine;
  std::shared_ptr<screentext::Host> host;
  geom::Rect region;  // what is read: the capture rectangle less the status strip
  geom::Rect shown;   // the capture rectangle
  std::string scope;
  bool follow = false;  // the real pointer follows the vim cursor
  std::optional<Completion> completion;

  // --- results of one engine step ---
  std::vector<Act> acts;
  std::vector<engine::Edit> edits;
  screentext::TextPtr before;  // the text the edits refer to
  std::optional<std::string> yank;
  bool edited = false;
  bool refused = false;  // the host refused a change or command during this key
  std::string notice;

  // --- typing into the application ---
  bool typing = false;
  geom::Point typed_at;
  std::vector<std::string> typed_keys;
  bool erase_on_escape = false;

  // --- reading ---
  std::uint64_t generation = 0;
  bool reading = false;  // the accurate refine of the current text is outstanding
  screentext::TextPtr refined;
  std::vector<ports::TextLine> fast_lines;
  bool refining = false;
  bool preparing = false;
  ctx::CancelFunc refine_cancel;
  clock::TimePoint refine_started{};

  // --- scrolling ---
  std::optional<clock::TimePoint> scrolled;
  bool stale = false;
  geom::Point stale_near;
  std::string after_scroll;
  std::uint64_t scroll_seq = 0;
  ctx::CancelFunc read_cancel;
  std::shared_ptr<syncutil::Signal> read_done;

  std::optional<Jump> jump;

  // --- keys ---
  std::vector<std::string> command_keys;
  std::vector<std::string> insert_command;
  std::optional<Insert> last_insert;
  bool repeating = false;
  screentext::Keymap keymap;
  std::vector<std::string> held;
  TimerPtr map_timer;
  std::uint64_t map_wait = 0;

  // --- the yank flash ---
  std::vector<geom::Rect> flash;
  std::uint64_t flash_seq = 0;

  const screentext::TextPtr& text() const { return host->Screen(); }

  // Appends a host action; a ninth one in a key is dropped with a notice.
  void queue(Act act);
};

// The parts with the separator between them.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator);

// --- words ---

// The words of recognised lines whose pieces' centres lie in the region
// (every piece when the region is empty).
std::vector<screentext::Word> Words(const std::vector<ports::TextLine>& lines, geom::Rect region);
// Small detected controls that no word covers, as icon words.
std::vector<screentext::Word> Icons(const std::vector<element::ElementPtr>& elements,
                                    const std::vector<screentext::Word>& words, geom::Rect region);

// --- replaying edits ---

// Where to click so that the application's caret lands before byte p; none
// when neither p nor the byte before it has a box (a text without boxes has
// no place to click, and the screen's corner is never one).
std::optional<geom::Point> CaretIn(const screentext::Text& t, int64_t p);
// The key strings that type an edit's text: icon placeholders and
// indentation dropped; none when a character has no key.
std::optional<std::vector<std::string>> EditKeys(std::string_view text);
// The text without the indentation of its later lines (and a first line of
// only blanks emptied), for text that spans lines.
std::string WithoutIndent(std::string_view text);
// The characters of text that a level of recognition is trusted to tell
// apart: 0 forgiving (case, o/0, i/l/1, punctuation), 1 letters and digits,
// 2 every printable character.
std::string LandKey(int level, std::string_view text);
// The least detailed level at which before and after differ.
std::optional<int> LandLevel(std::string_view before, std::string_view after);
// Whether positions a <= b lie in one container (or none) with no line
// break between them.
bool SameRun(const screentext::Text& t, int64_t a, int64_t b);
// Whole lines ending a block take the break before them instead of the one
// after.
std::pair<int64_t, int64_t> BreakBefore(const screentext::Text& t, int64_t start, int64_t end);

// --- keys and counts ---

// Whether the digit key would make a count of 10000 or more after the keys
// shown so far.
bool CountTooLong(std::string_view shown, std::string_view key);
// The digits of n, one key each; none for n <= 0.
std::vector<std::string> CountKeys(int64_t n);
// The scroll of a "<Plug>(name)" key naming a scroll command.
std::optional<ScrollKey> ScrollPlug(std::string_view key);
// The names of the scroll commands, in table order.
std::vector<std::string> ScrollPlugNames();
// The Ex names offered for completion, sorted, once each.
std::vector<std::string> ExNames(const engine::Machine& machine);

// --- the frame ---

std::vector<std::pair<int64_t, int64_t>> LineSegments(const screentext::Text& t, int64_t from, int64_t to);
std::optional<geom::Rect> LineRect(const screentext::Text& t, int64_t from, int64_t to);
// Shifts a stale frame by (dx, dy), keeping it inside the region.
void MoveFrame(ports::VimFrame& frame, int dx, int dy, geom::Rect region);
std::string ChangeCount(std::size_t n);
std::string CompletionList(const Completion& completion);
ports::VimLens Lens(const screentext::Text& t, int64_t cursor);
std::string CopiedNotice(std::string_view copied);

// --- typing and jump labels ---

// The number of characters the typed key strings leave; none when a key is
// not one character (or Delete goes below 0).
std::optional<int64_t> TypedLength(const std::vector<std::string>& typed);
// The byte of a fresh text under the last character typed from the point.
int64_t CursorAfterTyping(const screentext::Text& t, geom::Point point, const std::vector<std::string>& typed);
// The matches of a jump query and their labels, nearest to the cursor first.
Jump FindJumpTargets(const screentext::Text& t, std::string query, int64_t cursor);
// Where the label of a match is drawn.
std::optional<geom::Rect> JumpLabelBox(const screentext::Text& t, screentext::Range match);

}  // namespace mivo::modes::vim
