// An in-memory host for engine tests: a string text with a line index, marks
// that follow edits, an undo history with groups, jump and change lists, an
// optional clipboard and optional viewport answers. Every engine test (and the
// vim-cases harness) runs the machine over it.
#ifndef SORN_VIM_TESTING_HOST_HPP_
#define SORN_VIM_TESTING_HOST_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim::testing {

// A text in one string with an index of line starts. Immutable to everyone
// but the Host that owns it, which edits it in place while no one else holds
// it (and edits a copy otherwise).
class StringText : public Text, public SliceAppender, public Contiguous {
 public:
  explicit StringText(std::string s);
  int64_t Len() const override { return static_cast<int64_t>(s_.size()); }
  int64_t LineOf(int64_t pos) const override;
  int64_t LineStart(int64_t line) const override;
  int64_t Lines() const override { return static_cast<int64_t>(starts_.size()); }
  std::string Slice(int64_t from, int64_t to) const override;
  void AppendSlice(std::string& buf, int64_t from, int64_t to) const override;
  std::string_view Bytes(int64_t from, int64_t to) const override;
  const std::string& str() const { return s_; }

 private:
  friend class Host;
  // Applies edits (sorted, not overlapping, against the current bytes) to
  // this text itself. The bytes after the first edit move once; the line
  // index keeps its starts before the first edit and shifts the others.
  void Rewrite(const std::vector<Edit>& edits);
  // Becomes other with edits applied, in one pass, reusing this text's
  // memory.
  void AssignEdited(const StringText& other, const std::vector<Edit>& edits);
  void RewriteBytes(const std::vector<Edit>& edits);

  std::string s_;
  std::vector<int64_t> starts_;
  // Kept between rewrites so that a rewrite needs no fresh memory: the bytes
  // when edits both grow and shrink the text, the index after the first edit.
  std::string spare_bytes_;
  std::vector<int64_t> spare_starts_;
};

// A StringText that also hands out its bytes in chunks of a fixed size, to
// exercise the engine's chunked scanning.
class ChunkedText : public StringText, public Chunker {
 public:
  ChunkedText(std::string s, std::size_t chunk) : StringText(std::move(s)), chunk_(chunk) {}
  void Chunks(int64_t from, int64_t to,
              const std::function<bool(std::string_view)>& each) const override;

 private:
  std::size_t chunk_;
};

class Host : public Defaults {
 public:
  explicit Host(std::string text = "", int64_t cursor = 0);
  // Lines joined by newlines (no trailing newline); cursor at 1-based line and
  // byte column, as the vim-cases files write them.
  static std::shared_ptr<Host> FromLines(const std::vector<std::string>& lines,
                                         int64_t line = 1, int64_t col = 1);

  // ---- Host ----
  Error Apply(const std::vector<Edit>& edits, const std::string& label) override;
  int64_t Cursor() override { return cursor_; }
  void DeleteMark(Mark mark) override;
  std::optional<int64_t> GetMark(Mark mark) override;
  void SetCursor(int64_t pos) override;
  void SetMark(Mark mark, int64_t pos) override;
  void SetTop(int64_t pos) override { top_ = pos; }
  TextPtr GetText() override { return text_; }
  View Viewport() override;

  void BeginGroup() override { ++group_depth_; }
  void EndGroup() override;
  UndoStep Undo() override;
  UndoStep Redo() override;
  bool Jump(int64_t n) override;
  void PushJump(int64_t pos) override;
  bool Change(int64_t n) override;
  ClipboardText Clipboard() override;
  Error SetClipboard(const std::string& text) override;
  Error Editable() override { return editable_; }
  std::string FileName() override { return file_name_; }
  int64_t TabWidth() override { return tab_width_; }
  int64_t IndentWidth() override { return indent_width_; }
  Error Unhandled(const std::string& command) override;

  // ---- test controls and observations ----
  const std::string& str() const { return text_->str(); }
  std::vector<std::string> lines() const;
  // 1-based line and byte column of the cursor.
  std::pair<int64_t, int64_t> LineCol() const;
  void SetText(std::string text);
  void SetTabWidth(int64_t w) { tab_width_ = w; }
  void SetIndentWidth(int64_t w) { indent_width_ = w; }
  void EnableClipboard(std::string initial = "") { clipboard_ = std::move(initial); }
  void SetViewport(View v) { view_ = v; }
  void SetEditable(Error err) { editable_ = std::move(err); }
  void SetFileName(std::string name) { file_name_ = std::move(name); }
  // Labels of the changes applied, in order.
  const std::vector<std::string>& labels() const { return labels_; }
  // Commands handed to Unhandled, in order.
  const std::vector<std::string>& unhandled() const { return unhandled_; }
  // Edit lists handed to Apply, in order (shared with the undo history).
  const std::vector<std::shared_ptr<const std::vector<Edit>>>& applied() const { return applied_; }
  // Whether Apply adds to applied() (it does unless told otherwise). A
  // benchmark that applies many large changes turns it off, so that the
  // record does not keep every change's edits alive beyond the undo history.
  void KeepApplied(bool keep) { keep_applied_ = keep; }
  int64_t top() const { return top_; }

 private:
  // One Apply inside an undo step: the edits and their inverse.
  struct Piece {
    std::shared_ptr<const std::vector<Edit>> forward;
    std::vector<Edit> inverse;
  };
  struct UndoEntry {
    std::vector<Piece> pieces;
    int64_t cursor_before = 0;
  };
  // Applies edits to the text, in place unless an older text is still held;
  // moves marks. Apply keeps the inverse it returns; undo and redo replay
  // stored edits and need none.
  std::vector<Edit> Replace(const std::vector<Edit>& edits, bool inverse = true);
  void ShiftMarks(const std::vector<Edit>& edits);

  std::shared_ptr<StringText> text_;
  // The text before the last copy made on write: still held elsewhere then,
  // reused for the next copy once it is not, so that an engine holding the
  // current text while it edits does not cost fresh memory every time.
  std::shared_ptr<StringText> spare_;
  int64_t cursor_ = 0;
  int64_t top_ = 0;
  // Marks sorted by name. Every edit walks them all, and a machine with many
  // cursors keeps thousands, so they are kept flat.
  std::vector<std::pair<Mark, int64_t>> marks_;
  std::vector<std::pair<Mark, int64_t>>::iterator findMark(Mark mark);
  std::vector<UndoEntry> undo_;
  std::vector<UndoEntry> redo_;
  int group_depth_ = 0;
  bool group_open_ = false;  // the current group already holds an entry
  std::vector<int64_t> jumps_;
  std::size_t jump_at_ = 0;
  std::vector<int64_t> changes_;
  std::size_t change_at_ = 0;
  std::optional<std::string> clipboard_;
  std::optional<View> view_;
  Error editable_;
  std::string file_name_;
  int64_t tab_width_ = 8;
  int64_t indent_width_ = 8;
  std::vector<std::string> labels_;
  std::vector<std::string> unhandled_;
  std::vector<std::shared_ptr<const std::vector<Edit>>> applied_;
  bool keep_applied_ = true;
};

}  // namespace sorn::vim::testing

#endif  // SORN_VIM_TESTING_HOST_HPP_
