// The boundary between the engine and the host that lends it a text. The
// engine owns no text: it reads the host's Text, asks the Host for the cursor,
// marks, undo history, clipboard and view, and hands every change back as a
// sorted list of Edit records through Host::Apply.
//
// Positions are byte offsets into UTF-8 text (from 0; Len() is the end), lines
// are counted from 0, marks and registers are named by one code point.
#ifndef SORN_VIM_HOST_HPP_
#define SORN_VIM_HOST_HPP_

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/vim/errors.hpp"

namespace sorn::vim {

// One key in key notation: a typed character ("x", " ", "\t"), a special key
// in angle brackets ("<Esc>", "<C-w>") or a host command ("<Plug>(name)").
using Key = std::string;

// The engine's modes. Operator-pending is Normal with an operator waiting.
enum class Mode : int { kNormal = 0, kInsert = 1, kCommandLine = 2, kVisual = 3, kReplace = 4 };
const char* ModeName(Mode m);

// Read-only view of the host's text. A host may hand out a new Text after
// every Apply; a Text handed out earlier may keep showing the old text.
class Text {
 public:
  virtual ~Text() = default;
  // Length in bytes.
  virtual int64_t Len() const = 0;
  // Line holding pos; a newline belongs to the line it ends, Len() to the last.
  virtual int64_t LineOf(int64_t pos) const = 0;
  // First byte of line, for 0 <= line < Lines().
  virtual int64_t LineStart(int64_t line) const = 0;
  // One more than the number of newline bytes.
  virtual int64_t Lines() const = 0;
  // Bytes [from, to), for 0 <= from <= to <= Len().
  virtual std::string Slice(int64_t from, int64_t to) const = 0;
};

// Optional capability of a Text: yields the bytes [from, to) as consecutive
// pieces in order; each returns false to stop early.
class Chunker {
 public:
  virtual ~Chunker() = default;
  virtual void Chunks(int64_t from, int64_t to,
                      const std::function<bool(std::string_view)>& each) const = 0;
};

// Optional capability of a Text: appends the bytes [from, to) to buf.
class SliceAppender {
 public:
  virtual ~SliceAppender() = default;
  virtual void AppendSlice(std::string& buf, int64_t from, int64_t to) const = 0;
};

// Optional capability of a Text held in one piece of memory: the bytes
// [from, to) in place, valid while the Text is held and no edit is applied.
// Searches read them without copying.
class Contiguous {
 public:
  virtual ~Contiguous() = default;
  virtual std::string_view Bytes(int64_t from, int64_t to) const = 0;
};

using TextPtr = std::shared_ptr<const Text>;

// One change: the bytes [start, end) are replaced by text (start == end
// inserts). Lists are sorted by start, do not overlap, and refer to the text
// as it was before the change.
struct Edit {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  bool operator==(const Edit&) const = default;
};

// Virtual text a host draws inside a line: text is drawn at start and hides
// the real bytes [start, end).
struct Inline {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  bool operator==(const Inline&) const = default;
};

// A register's content as it crosses the boundary.
struct Saved {
  std::string text;
  bool linewise = false;  // whole lines, each ending in a newline
  bool block = false;     // a block, its lines joined by newlines
  bool operator==(const Saved&) const = default;
};

struct UndoStep {
  int64_t line_pos = 0;  // a position on the changed line
  int64_t cursor = 0;    // where the host suggests the cursor goes
  Error err;             // ErrNoStep when there is nothing to take
};

struct ClipboardText {
  std::string text;
  Error err;
};

// A range of the text, [start, end).
struct Range {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Range&) const = default;
};

struct FoldRange {
  int64_t first = 0;
  int64_t last = 0;
};

struct RowStart {
  int64_t pos = 0;
  int64_t col = 0;
};

struct SidewaysView {
  int64_t left = 0;
  int64_t width = 0;  // 0 or less: no sideways view
};

struct View {
  int64_t top = 0;    // a line start
  int64_t lines = 0;  // lines shown
  int64_t width = std::numeric_limits<int64_t>::max();  // wrap width
};

using Mark = char32_t;

// What the engine asks of the host. Nine operations are required; the other
// 25 have neutral answers in Defaults, which hosts derive from. The engine
// calls the host only from inside its own calls, on the caller's thread, and
// clamps every answer it gets (positions into the text, widths at least 1).
class Host {
 public:
  virtual ~Host() = default;

  // --- required ---
  virtual Error Apply(const std::vector<Edit>& edits, const std::string& label) = 0;
  virtual int64_t Cursor() = 0;
  virtual void DeleteMark(Mark mark) = 0;
  virtual std::optional<int64_t> GetMark(Mark mark) = 0;  // "Mark"
  virtual void SetCursor(int64_t pos) = 0;
  virtual void SetMark(Mark mark, int64_t pos) = 0;
  virtual void SetTop(int64_t pos) = 0;
  virtual TextPtr GetText() = 0;  // "Text"
  virtual View Viewport() = 0;

  // --- optional (answers of Defaults) ---
  virtual int64_t AtGoal(int64_t pos, int64_t goal) = 0;
  virtual void BeginGroup() = 0;
  virtual bool Change(int64_t n) = 0;
  virtual ClipboardText Clipboard() = 0;
  virtual Error Editable() = 0;
  virtual void EndGroup() = 0;
  virtual std::string FileName() = 0;
  virtual FoldRange Fold(int64_t line) = 0;
  virtual std::optional<int64_t> Goal(int64_t pos) = 0;
  virtual int64_t Hang(int64_t line_start) = 0;
  virtual int64_t IndentWidth() = 0;
  virtual bool Jump(int64_t n) = 0;
  virtual void PushJump(int64_t pos) = 0;
  virtual UndoStep Redo() = 0;
  virtual RowStart RowFrom(int64_t line_start, int64_t pos) = 0;
  virtual Error SetClipboard(const std::string& text) = 0;
  virtual void SetLeft(int64_t column) = 0;
  virtual bool ShowMark(Mark mark) = 0;
  virtual std::vector<Inline> Shown(int64_t from, int64_t to) = 0;
  virtual SidewaysView Sideways() = 0;
  virtual std::optional<int64_t> Step(int64_t n) = 0;
  virtual int64_t TabWidth() = 0;
  virtual UndoStep Undo() = 0;
  virtual Error Unhandled(const std::string& command) = 0;
  virtual bool WordWrap() = 0;
};

// Neutral answers for the 25 optional operations: no goals, folds, jumps,
// clipboard, history or sideways view; tab and indent width 8; commands the
// engine leaves to the host are accepted silently.
class Defaults : public Host {
 public:
  int64_t AtGoal(int64_t pos, int64_t) override { return pos; }
  void BeginGroup() override {}
  bool Change(int64_t) override { return false; }
  ClipboardText Clipboard() override { return {"", ErrNoClipboard()}; }
  Error Editable() override { return {}; }
  void EndGroup() override {}
  std::string FileName() override { return ""; }
  FoldRange Fold(int64_t line) override { return {line, line}; }
  std::optional<int64_t> Goal(int64_t) override { return std::nullopt; }
  int64_t Hang(int64_t) override { return 0; }
  int64_t IndentWidth() override { return 8; }
  bool Jump(int64_t) override { return false; }
  void PushJump(int64_t) override {}
  UndoStep Redo() override { return {0, 0, ErrNoStep()}; }
  RowStart RowFrom(int64_t line_start, int64_t) override { return {line_start, 0}; }
  Error SetClipboard(const std::string&) override { return ErrNoClipboard(); }
  void SetLeft(int64_t) override {}
  bool ShowMark(Mark) override { return false; }
  std::vector<Inline> Shown(int64_t, int64_t) override { return {}; }
  SidewaysView Sideways() override { return {0, 0}; }
  std::optional<int64_t> Step(int64_t) override { return std::nullopt; }
  int64_t TabWidth() override { return 8; }
  UndoStep Undo() override { return {0, 0, ErrNoStep()}; }
  Error Unhandled(const std::string&) override { return {}; }
  bool WordWrap() override { return false; }
};

}  // namespace sorn::vim

#endif  // SORN_VIM_HOST_HPP_
