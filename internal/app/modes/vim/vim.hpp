// Vim mode (mode 8): a vim engine over the text read off the screen. The
// mode reads the lines of the chosen region, builds the screen text and a
// session around it, and then drives the engine key by key: the engine's
// edits are replayed on the focused application as caret clicks, Shift-arrow
// selections, typed keys and Delete, insert mode types straight into the
// application, and the screen is read again after every change and scroll.
//
// The mode object owns the one session (none while the mode is not active).
// Every operation runs with the mode handler's lock held; the timers and
// tasks it starts (the mapping time-out, the yank flash, the accurate
// refine, the read after a scroll, the clipboard write) take the lock
// themselves and do nothing unless the session they were started for is
// still the current one and its counter for that kind of work is unchanged.
// Waits inside the lock: a fast read (at most 5 s), 80 ms before a re-read,
// 60 ms after each caret click, and up to about 1 s per replayed line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/modes/handler.hpp"
#include "internal/app/modes/mode.hpp"
#include "internal/app/modes/state.hpp"
#include "internal/app/modes/vim/session.hpp"

namespace mivo::modes::vim {

// A screen read: the text built from it and the lines it came from.
struct Read {
  screentext::TextPtr text;
  std::vector<ports::TextLine> lines;
};

class VimMode : public Mode,
                public CaptureScopeReporter,
                public CursorFollowSelector,
                public HotkeyOverrideReporter,
                public ScreenRefresher,
                public ThemeRefresher,
                public AppTypist,
                public ChordKeeper {
 public:
  explicit VimMode(State& state) : s_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string& key) override;
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;

  std::string ActiveCaptureScope() override;
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override;
  CursorFollow CursorFollowSelection() override;
  bool HasAppHotkeyOverrides() override;
  bool RefreshForScreenChange(const ctx::Context& c) override;
  bool RefreshForThemeChange() override;
  bool TypingIntoApp() override;
  std::vector<std::string> KeptChords() override;

  // The running session, or null. With the handler's lock held.
  Session* session() const { return vim_.get(); }
  // The frame of the running session.
  ports::VimFrame Frame() const;

 private:
  using SessionPtr = std::shared_ptr<Session>;

  // --- start and screen reading ---
  void startVim(const modecmd::Activation& activation);
  void restart();
  geom::Rect screen();
  geom::Rect readRegion(geom::Rect rect);
  derrors::Result<Read> readText(geom::Rect rect);
  void moveToCursor();
  SessionPtr newSession(screentext::TextPtr text, geom::Rect region);

  // --- hooks, host commands and Ex ---
  derrors::MaybeError onApply(const std::vector<engine::Edit>& edits);
  derrors::MaybeError onEx(const std::string& line);
  void addPlugs(Session& session);
  void mouseAtCursor(const std::string& action, int64_t count);
  void scroll(const ScrollKey& key);
  void undo(const std::string& chord);
  void dragRange(int64_t start, int64_t end);

  // --- keys ---
  void handleKey(const std::string& raw);
  void handleMachineKey(const std::string& key);
  void step(const std::string& key, const std::function<engine::Error()>& fn);
  bool run(const std::function<engine::Error()>& fn);
  bool feed(const std::string& key);
  void awaitMapping();
  void endMapWait(const SessionPtr& session, std::uint64_t wait);
  std::vector<std::string> dropHeld();
  bool mapsKey(const std::string& key) const;
  std::string edgeKey(const std::string& key) const;
  bool bareKey() const;
  std::optional<int64_t> pendingCount() const;
  void repeatInsert(int64_t count);
  bool completeEx(bool backwards);
  void cursorMoved();
  int64_t cursorLine() const;

  // --- the frame and the yank ---
  void redraw(std::string_view phrase = "update vim overlay");
  ports::VimStatus status(int current, std::size_t matches) const;
  std::pair<std::string, ports::VimModeKind> modeName() const;
  void yank(const std::string& text);
  void clearFlash(const SessionPtr& session, std::uint64_t seq);

  // --- replaying edits ---
  void applyEdits();
  bool selectIn(const screentext::Text& t, int64_t start, int64_t end);
  bool click(geom::Point point);
  bool feedKeys(const std::vector<std::string>& keys);
  void typeOver(const screentext::Text& t, const engine::Edit& edit, const std::vector<std::string>& keys);
  bool awaitLine(const screentext::Text& t, const std::vector<engine::Edit>& run);
  geom::Point typingStart(const screentext::Text& t, const engine::Edit& edit, geom::Point caret);
  void stopEdit(geom::Point caret);

  // --- typing and jump labels ---
  void startTyping(geom::Point point, bool with_click);
  void typingKey(const std::string& key);
  void startJump();
  void jumpKey(const std::string& key);
  void findJumpTargets();
  void jumpTo(int64_t pos);

  // --- scrolling ---
  bool continuesScroll(const std::string& key) const;
  std::optional<ScrollKey> edgeScroll(const std::string& key) const;
  bool scrollAtEdge(const std::string& key, const std::string& edge, int64_t line_before);
  void centerLine();

  // --- reading again ---
  void refine();
  void startRefine();
  void cancelYoungRefine();
  void endRefineWait(const SessionPtr& session, std::uint64_t generation);
  void applyRefine(const SessionPtr& session, std::uint64_t generation, geom::Rect region,
                   derrors::Result<std::vector<ports::TextLine>> lines, std::vector<element::ElementPtr> controls);
  bool swapInRefined();
  void reread(geom::Point point);
  void applyRead(geom::Point point, const derrors::Result<Read>& read);
  void replaceText(screentext::TextPtr text, int64_t cursor);
  void readAfterScroll();
  void applyScrolled(const SessionPtr& session, std::uint64_t seq,
                     derrors::Result<std::vector<ports::TextLine>> lines);
  bool readScrolled();
  bool finishScrolled(const derrors::Result<std::vector<ports::TextLine>>& lines);
  std::shared_ptr<syncutil::Signal> cancelScrolledRead();

  // Whether the session is still the running one.
  bool current(const Session* session) const { return session != nullptr && vim_.get() == session; }
  void leave();

  State& s_;
  SessionPtr vim_;
};

// Files the vim mode in the handler's mode table as mode 8.
void AddVimMode(State& state);
// Every mode of this build, the vim mode among them.
void NewModes(State& state);
// The handler with the full mode table, vim mode included.
std::unique_ptr<Handler> NewHandler(HandlerDeps deps);

}  // namespace mivo::modes::vim
