// The vim engine's host over the screen text: it holds the current screen
// Text, the cursor and the marks, answers the engine's questions about them,
// and hands every change, undo, redo, yank and unknown command to callbacks
// that the vim mode installs. It never talks to the application itself.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/screentext/text.hpp"
#include "sorn/vim/host.hpp"

namespace sorn::vim {
class Machine;
}

namespace mivo::screentext {

// Marks from here upwards are the engine's own bookkeeping and survive a
// re-read of the screen; user marks below it do not.
inline constexpr sorn::vim::Mark kEngineMarks = 0xF0000;

// The screen host. Not locked: the vim mode calls the engine, and so the
// host, under its own lock only. Callback errors reach the engine as its
// own error values; Cause finds the original (coded) error again.
class Host final : public sorn::vim::Defaults {
 public:
  Host(TextPtr text, int64_t cursor, std::function<void(const std::string&)> on_yank);

  // Handler of command lines the engine does not know.
  std::function<derrors::MaybeError(const std::string&)> Ex;
  // Replays the engine's edits on the application; unset means the screen
  // is read only.
  std::function<derrors::MaybeError(const std::vector<sorn::vim::Edit>&, const std::string&)> OnApply;
  std::function<void()> OnUndo;
  std::function<void()> OnRedo;
  // Optional gate asked before every change.
  std::function<derrors::MaybeError()> CanEdit;

  // --- for the vim mode ---
  // The current text.
  const TextPtr& Screen() const { return text_; }
  // Installs a re-read text and cursor; marks below kEngineMarks are dropped.
  void Replace(TextPtr text, int64_t cursor);
  // The callback error an engine error stands for, when err is one that
  // this host returned (among its latest few).
  std::optional<derrors::Error> Cause(const sorn::vim::Error& err) const;

  // --- the engine's questions ---
  sorn::vim::Error Apply(const std::vector<sorn::vim::Edit>& edits, const std::string& label) override;
  int64_t Cursor() override { return cursor_; }
  void SetCursor(int64_t pos) override { cursor_ = pos; }
  void DeleteMark(sorn::vim::Mark mark) override { marks_.erase(mark); }
  std::optional<int64_t> GetMark(sorn::vim::Mark mark) override;
  void SetMark(sorn::vim::Mark mark, int64_t pos) override;
  void SetTop(int64_t) override {}
  sorn::vim::TextPtr GetText() override { return text_; }
  sorn::vim::View Viewport() override;
  sorn::vim::Error Editable() override;
  sorn::vim::UndoStep Undo() override { return step(OnUndo); }
  sorn::vim::UndoStep Redo() override { return step(OnRedo); }
  std::optional<int64_t> Goal(int64_t pos) override;
  int64_t AtGoal(int64_t pos, int64_t x) override;
  sorn::vim::ClipboardText Clipboard() override { return {}; }
  sorn::vim::Error SetClipboard(const std::string& text) override;
  sorn::vim::Error Unhandled(const std::string& command) override;

 private:
  sorn::vim::UndoStep step(const std::function<void()>& take);
  sorn::vim::Error pass(const derrors::MaybeError& err);
  // Moves the cursor count containers in a direction ("h", "j", "k", "l",
  // "w", "W").
  sorn::vim::Error moveContainer(std::string_view direction, int64_t count);

  TextPtr text_;
  int64_t cursor_ = 0;
  std::unordered_map<sorn::vim::Mark, int64_t> marks_;
  std::function<void(const std::string&)> on_yank_;
  std::deque<std::pair<sorn::vim::Error, derrors::Error>> passed_;
};

// A host over text with the cursor at cursor and yanks going to on_yank; a
// null text counts as the empty text.
std::shared_ptr<Host> NewHost(TextPtr text, int64_t cursor, std::function<void(const std::string&)> on_yank);

// An engine bound to the host, set up for the screen: ignorecase and
// smartcase, folded matching, the unnamed register on the clipboard, the
// container objects "ic" and "ac", the commands <Plug>(next-icon) and
// <Plug>(prev-icon), and the default keymap.
std::unique_ptr<sorn::vim::Machine> NewMachine(const std::shared_ptr<Host>& host);

}  // namespace mivo::screentext
