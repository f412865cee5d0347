// The vim engine: one Machine per text a host lends. The host creates it with
// New, hands it every key with Feed, calls Timeout when its mapping timer runs
// out, and reads the state queries after each key to draw it. The engine takes
// no locks and starts no tasks: one caller at a time.
//
// The class is written by several files, one per concern (see README.md):
// machine.cpp holds the key loop, changes and queries; every other file owns
// the private operations declared in its section below.
#ifndef SORN_VIM_MACHINE_HPP_
#define SORN_VIM_MACHINE_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sorn/vim/calls.hpp"
#include "sorn/vim/cmdline.hpp"
#include "sorn/vim/errors.hpp"
#include "sorn/vim/exline.hpp"
#include "sorn/vim/extend.hpp"
#include "sorn/vim/host.hpp"
#include "sorn/vim/insert.hpp"
#include "sorn/vim/keymaps.hpp"
#include "sorn/vim/motions.hpp"
#include "sorn/vim/multicursor.hpp"
#include "sorn/vim/normal.hpp"
#include "sorn/vim/registers.hpp"
#include "sorn/vim/search.hpp"
#include "sorn/vim/substitute.hpp"
#include "sorn/vim/visual.hpp"

namespace sorn::vim {

struct Tables;  // the package key tables (tables.hpp)

// Bounds that keep one key from holding the keyboard or exhausting memory.
// Every key fed (also from ".", macros, mappings and ex commands) costs one
// unit of work and long loops charge more; a Feed that spends more than
// kMaxWork stops with ErrTooMuchWork. Counts saturate at kMaxCount. No single
// text the engine produces (an edit, a register, the command line) may exceed
// kMaxTextBytes.
inline constexpr int64_t kMaxWork = 1'000'000;
inline constexpr int64_t kMaxCount = 999'999'999;
inline constexpr int64_t kMaxTextBytes = int64_t{64} << 20;
inline constexpr int kMaxDepth = 100;
// At most kMaxCursors multicursors: an edit at one cursor moves the marks of
// every other, so a step costs the square of their number. Placing beyond it
// stops with ErrTooManyCursors, keeping the cursors placed so far.
inline constexpr std::size_t kMaxCursors = 1000;

// count * 10 + digit, saturating at kMaxCount.
int64_t addDigit(int64_t count, int digit);
// a * b for counts (a missing count, 0, counts as the other), saturating at
// kMaxCount.
int64_t mulCount(int64_t a, int64_t b);

// A host's folding function: the folded text and, per folded byte, the
// range of the input it comes from (several bytes may share one range; the
// ranges follow the input's order). src is not read when text equals the input.
struct Folding {
  std::string text;
  std::vector<Range> src;
};
using FoldFunc = std::function<Folding(std::string_view)>;

// The match an incremental search highlights now.
struct IncrementalHit {
  int64_t start = 0;
  int64_t end = 0;
  bool ok = false;
};

// The range at the front of an ex line (LineRange): first and last are line
// starts, raised to 0 when they name line 0.
struct LineSpan {
  int64_t first = 0;
  int64_t last = 0;
  std::string rest;
  bool ranged = false;
  Error err;
};

// What the substitute being typed on the command line would change.
struct SubPreview {
  std::vector<Edit> edits;
  bool replacing = false;  // the replacement part was typed
};

// The visual selection as a host draws it. End is exclusive (for "V" and
// "<C-v>" the end of the last line); Left and Right are a block's columns,
// Right the largest integer after "$"; Lines holds a block's range on each
// line, Regions every cursor's selection while multicursors exist.
struct Selection {
  Key Kind;
  int64_t Start = 0;
  int64_t End = 0;
  bool Block = false;
  int64_t Left = 0;
  int64_t Right = 0;
  std::vector<std::array<int64_t, 2>> Lines;
  std::vector<std::array<int64_t, 2>> Regions;
};

struct FlashRanges {
  std::vector<Range> ranges;  // sorted by start
  bool put = false;           // the flash follows a put, not a yank
};

// Engine-internal records owned by later files; the machine holds them by
// reference so that each file can define its own.
struct confirming;   // a substitute waiting for its confirmation
struct blockInsert;  // a block insert in progress
struct pattern;      // a compiled search pattern
struct context;      // one multicursor
struct region;       // a range an operator works on

// A register as Register reads it.
struct RegisterText {
  std::string text;
  bool set = false;  // holds something and no error occurred
  Error err;
};


// A motion's answer: ok false when the keys name no motion.
struct motionOutcome {
  int64_t pos = 0;
  Kind kind = Kind::kFailed;
  bool ok = false;
};


struct Binding;
struct Hint;

// The key loop's state (machine.cpp).
struct loopState {
  Mode mode = Mode::kNormal;
  std::vector<Key> keys;     // the keys of the change being typed, for the dot record
  bool changed = false;      // the command being typed changed the text
  bool beep = false;         // a quiet failure: stops macros and repeats
  std::string msg;           // the message the host shows after the key
  Range flash;               // the range a yank or put shows briefly
  std::vector<Range> flashes;  // the flashes of the multicursors
  bool flash_put = false;    // the flash follows a put, not a yank
  int depth = 0;             // nesting of run (macros, mappings, :normal)
  int inner = 0;             // nesting of keys run on the engine's own behalf (dot, macros, ex, <Plug>)
  int64_t work = 0;          // work spent by the current Feed
  bool feeding = false;      // a Feed is running
};

class Machine {
 public:
  // Feeds one key from the user; answers the error of the command the key
  // completed.
  Error Feed(const Key& key);
  // The host's mapping timer ran out: held mapping keys are resolved now.
  Error Timeout();

  // ---- queries (no side effects) ----
  Mode GetMode() const { return loop_.mode; }  // "Mode"
  // An operator waits, or a replace character ("r") is pending.
  bool Pending() const { return !cmd_.op.empty() || cmd_.pending == "r"; }
  bool Idle() const { return idle() && mapping_.held.empty(); }
  bool Waiting() const { return !mapping_.held.empty(); }
  std::string Shown() const;
  const std::string& Message() const { return loop_.msg; }
  std::string Line() const { return cmdline_.prompt + cmdline_.text; }
  int64_t LineCursor() const { return static_cast<int64_t>(cmdline_.prompt.size()) + cmdline_.at; }
  Mark Recording() const { return repeat_.recording; }
  FlashRanges Flash() const;
  std::vector<std::string> History(const std::string& kind) const;

  void SetLine(std::string text);
  void SetHistory(const std::string& kind, std::vector<std::string> list);

  // Host-driven edits: Paste types or inserts text at the cursor (and at every
  // multicursor); Complete replaces the n bytes before the cursor.
  Error Paste(const std::string& text);
  Error Complete(int64_t n, const std::string& text);

  // ---- options ----
  void IgnoreCase(bool ignorecase, bool smartcase) {
    searching_.ignore_case = ignorecase;
    searching_.smart_case = smartcase;
  }
  void WrapScan(bool on) { searching_.no_wrap_scan = !on; }
  void UseClipboard(bool on) { reg_file_.clipboard = on; }
  void VirtualEdit(std::string value) { motion_.virtual_edit = std::move(value); }
  void ExpandTab(bool on) { typing_.expand_tab = on; }
  void TextWidth(int64_t width) { typing_.text_width = width < 0 ? 0 : width; }
  void Abbreviate(std::map<std::string, std::string> abbrevs) { typing_.abbrevs = std::move(abbrevs); }
  void Prompt(bool on) { typing_.as_typed = on; }

  // Runs one ex line (as typed after ":").
  Error Ex(const std::string& line);
  // Reads the range at the front of line at the cursor, as an ex line does.
  LineSpan LineRange(const std::string& line);
  // The ex commands, in table order.
  std::vector<Command> Commands() const;
  // Positions of the multicursors, sorted.
  std::vector<int64_t> Cursors();
  // Drops every multicursor and the record of the last ones, keeping registers.
  void ForgetCursors();
  // The query behind ":select": the [start, end) ranges it finds in the text
  // between first and last for query. An empty function removes it.
  using SelectFunc = vim::SelectFunc;
  void Selector(SelectFunc fn);
  // The selection while in visual mode ("Selection").
  std::optional<Selection> GetSelection();
  // The command line holds a substitute with a pattern typed.
  bool Substituting();
  // The edits the typed substitute would make in [from, to].
  SubPreview Preview(int64_t from, int64_t to);

  // ---- the binding list and continuation hints (bindings.cpp) ----
  // The keys that may follow the keys typed so far, with the host's extra
  // bindings considered beside the built-in ones (Hint in bindings.hpp).
  std::vector<Hint> Hints(const std::vector<Binding>& extra) const;
  // Takes back the last pending key: a held mapping key, the prefix key or
  // the operator; with none of them, Cancel.
  void Back();
  // Drops every pending key, count, operator and register; the mode, a
  // recording and a waiting host command stay.
  void Cancel();

  // ---- registers and the last search (registers.cpp) ----
  // Every register held, then "/" and "%" when not empty; no clipboard.
  std::map<Mark, Saved> Registers() const;
  // One register as a put would read it.
  RegisterText Register(Mark name) const;
  // Replaces a register ("A" replaces "a"); "*" and "+" write the clipboard.
  Error SetRegister(Mark name, const Saved& value);
  std::pair<std::string, bool> Search() const { return {searching_.last.pattern, searching_.last.forward}; }
  void SetSearch(std::string pattern, bool forward);

  // ---- key mappings (mappings.cpp) ----
  void Map(Mode mode, std::string_view lhs, std::string_view rhs);
  void Unmap(Mode mode, std::string_view lhs);
  void Each(Mode mode, const std::function<void(const std::string& lhs, const std::string& rhs)>& fn) const;
  // Mappings consulted before the machine's own; not copied, nullptr removes.
  void UseLocal(std::shared_ptr<Keymaps> local) { mapping_.local = std::move(local); }

  // ---- motions (motions.cpp) ----
  // Virtual columns the cursor stands beyond its line's end, or 0.
  int64_t Past() const;

  // ---- search (search.cpp) ----
  // Non-empty ranges of the pattern being typed (or of the last search while
  // highlighting is on) that touch [from, to].
  std::vector<Range> Matches(const Text& t, int64_t from, int64_t to);
  // The match to highlight while a search is typed.
  IncrementalHit Incremental();
  // Matches every later pattern against the text as fold folds it; an empty
  // function switches folding off.
  void Fold(FoldFunc fold);

  // ---- host extensions (objects.cpp, operators.cpp) ----
  // Registers fn as the text object typed as keys ("ic"); an empty fn
  // removes it. Host objects come before the built-in ones.
  void Object(const std::string& keys, ObjectFunc fn);
  // Registers a host operator that waits for chars typed characters after its
  // range; an empty apply removes it. Found before a built-in of that name.
  void Operator(const std::string& name, int chars, EditFunc apply);
  // Registers a key command of mode (normal, insert or visual); an empty run
  // removes it.
  void Keyed(Mode mode, const std::string& name, int chars, EditFunc run);
  // Registers the command reached by the key <Plug>(name); an empty fn removes
  // it. (Spelled apart from its name elsewhere, "Command", which is a type.)
  void HostCommand(const std::string& name, CommandFunc fn);

  ~Machine();

 private:
  // Copies exist only inside a multicursor replay, which puts the machine
  // back from one.
  Machine(const Machine&) = default;
  Machine& operator=(const Machine&) = default;
  friend std::unique_ptr<Machine> New(std::shared_ptr<Host> host);
  explicit Machine(std::shared_ptr<Host> host);

  // The key-table rows are lambdas written inside these functions; being
  // friends, they reach the private operations and state below.
  friend void registerKeyAliases(Tables&);
  friend void registerHistoryKeys(Tables&);
  friend void registerAliases(Tables&);
  friend void registerEditKeys(Tables&);
  friend void registerInsertKeys(Tables&);
  friend void registerMotions(Tables&);
  friend void registerSearchMotions(Tables&);
  friend void registerScrollKeys(Tables&);
  friend void registerSidewaysKeys(Tables&);
  friend void registerRowMotions(Tables&);
  friend void registerCursorMotions(Tables&);
  friend void registerTextObjects(Tables&);
  friend void registerVisualKeys(Tables&);
  friend void registerCmdlineKeys(Tables&);
  friend void registerExCommands(Tables&);
  friend void registerNormalKeys(Tables&);
  // White-box access for the engine's own tests.
  friend struct MachineTest;
  friend struct SearchTest;
  friend struct EditTest;

  // ======== the key loop, changes, budget (machine.cpp) ========
  Error feed(const Key& key);
  Error apply(const std::vector<Edit>& edits, const std::string& label);
  void changedText(int64_t start, int64_t end);
  Error run(const std::vector<Key>& keys, bool remap);
  bool idle() const;
  bool resting() const;
  // Spends n units of the current Feed's work budget; ErrTooMuchWork when it
  // is used up.
  Error charge(int64_t n);

  // Host answers, clamped: positions inside the current text, widths >= 1.
  TextPtr text() const;
  int64_t cursor() const;
  void setCursor(int64_t pos);
  int64_t tabWidth() const;
  int64_t indentWidth() const;
  std::optional<int64_t> mark(Mark m) const;
  View viewport() const;
  // The remaining host answers that carry positions or sizes, clamped the
  // same way: folds within the text's lines and around the line asked for,
  // goals landing on the asked line, rows starting on the line at or before
  // pos, hang and sideways view never negative, undo positions in the text.
  FoldRange hostFold(int64_t line) const;
  int64_t hostAtGoal(int64_t pos, int64_t goal) const;
  RowStart hostRowFrom(int64_t line_start, int64_t pos) const;
  int64_t hostHang(int64_t line_start) const;
  SidewaysView hostSideways() const;
  UndoStep hostUndo(bool redo) const;
  std::optional<int64_t> hostStep(int64_t n) const;
  Host& host() const { return *h_; }

  // ======== normal-mode parser (normal.cpp) ========
  Error normal(const Key& key);
  // A complete command: operator and motion, alias, edit key, motion, scroll
  // key, host command or normal key, in that order.
  Error command(const std::string& text);
  Error visualMode(const Key& key);
  // Starts insert mode at where(text, cursor) for the rows i, a, I, A, gI.
  Error insertAt(const std::function<int64_t(const Text&, int64_t)>& where, const normalCall& call);
  // The message of ga (bytes false) and g8 (bytes true).
  std::string describe(const Text& t, int64_t pos, int64_t end, bool bytes) const;

  // ======== registers, repeat, macros, undo (registers.cpp) ========
  void stopRecording();
  void keepLine(const std::vector<Edit>& edits);
  // A register's value; none when it is unset (or, for the file name, the
  // clipboard and the last search, empty).
  Result<std::optional<Saved>> fetch(Mark name) const;
  Error repeat(int64_t count);
  Error execute(Mark name, int64_t count);
  Error undo(bool undo, int64_t count);
  Error undoLine();
  Error stepHistory(int64_t n);
  // kind 'j' walks the jump list, 'c' the change list.
  void walk(char kind, int64_t n);
  void jumpFrom(int64_t pos);
  bool lineMemory(int64_t* start) const;

  // ======== mappings (mappings.cpp) ========
  Error press(const Key& key);
  Error flush();
  bool typesAhead(const Key& key) const;
  Error untype(const std::vector<Key>& keys);
  // The mapping mode's roots, or null when no key is mapped now.
  const keymap* mapRoot(const Keymaps* maps) const;

  // ======== motions (motions.cpp) ========
  std::string virtualWhere() const;
  // Runs the motion named by keys; ok false when the keys are no motion.
  motionOutcome motion(const std::string& keys, int64_t count, const std::string& op);
  int64_t land(const Text& t, int64_t pos);
  int64_t toLine(const Text& t, int64_t from, int64_t line);
  int64_t goal(const Text& t, int64_t pos) const;
  int64_t atGoal(const Text& t, int64_t line, int64_t col) const;
  int64_t keptColumn(const Text& t, int64_t pos) const;
  int64_t shownColumn(const Text& t, int64_t pos) const;
  bool virtualOn() const;  // "virtual"
  motionResult moved(int64_t pos, Kind kind, bool goal_set);
  int64_t foldDown(const Text& t, int64_t pos, int64_t k) const;
  int64_t foldUp(const Text& t, int64_t pos, int64_t k) const;
  // The first and last line of the closed folds holding start's and end's lines.
  std::pair<int64_t, int64_t> foldedLines(const Text& t, int64_t start, int64_t end) const;
  std::optional<int64_t> markAt(TextPtr& t, int64_t pos, Mark name, bool op_pending);
  int64_t window(const Text& t, const std::string& keys, int64_t n);

  // ======== search (search.cpp) ========
  // The pattern through the cache of 16, with ignorecase and smartcase.
  Result<std::shared_ptr<const pattern>> compile(const std::string& src);
  motionResult seek(int64_t start, const std::string& pat, bool forward, int64_t count);
  motionResult seekOffset(int64_t start, const std::string& pat, const std::string& offset,
                          bool forward, int64_t count, bool repeat);
  // The match under or after pos for gn and gN.
  Result<Range> searchMatch(const Text& t, int64_t pos, bool backward);
  Error selectMatch(bool backward);
  void selectRange(int64_t start, int64_t end);

  // ======== text objects (objects.cpp) ========
  // A host object registered under keys, else the built-in one.
  bool object(const Text& t, int64_t pos, int64_t count, const std::string& keys, region* out);

  // ======== operators (operators.cpp) ========
  // Runs op over the range the motion or object m covers from the cursor;
  // a range that cannot be made beeps.
  Error operate(const std::string& op, Mark reg, const std::string& m, int64_t count, const std::string& label);
  bool span(const Text& t, int64_t c, const std::string& op, const std::string& m, int64_t count, region* out);
  Error act(const std::string& op, Mark reg, const std::string& label, const region& r);
  Error filterLine(const region& r);
  // One [start, end) per line of r.
  std::vector<Range> lineRanges(const Text& t, const region& r) const;
  Error hostOp(const std::string& op, const std::string& label, const std::vector<std::string>& typed,
               const region& r);
  // Runs a host key command over r, at once or after its characters.
  Error runKeyed(int chars, const EditFunc& fn, const std::string& label, const region& r);
  // The key command registered for mode under name, or null.
  const hostOperator* keyedFor(Mode mode, const std::string& name) const;
  Error takeChar(const Key& key);
  Error plug(const std::string& name, int64_t count, bool insert);

  // ======== yank, delete and put (puts.cpp) ========
  void store(Mark reg, const std::string& op, const std::string& text, bool linewise, bool block);
  // The register a put takes (reg, or the unnamed or clipboard one for 0)
  // and its value, empty when it holds nothing.
  struct putSource {
    Mark name = 0;
    Saved value;
  };
  Result<putSource> fetchPut(Mark reg);
  Error put(Mark reg, bool after, int64_t count, bool just_past, bool reindent);
  Error putBlock(const std::string& text, bool after, int64_t count, const std::string& label);
  std::string reindent(const std::string& text);
  Error actBlock(const std::string& op, Mark reg, const std::string& label, const region& r);
  Error finishBlock(const blockInsert& b);

  // ======== simple edits (edits.cpp) ========
  // Runs key from the edit-key table ("rx" as "r{char}"): its row's status,
  // or none when the key is not in the table.
  std::optional<Error> edit(const Key& key, int64_t typed);
  Error toggleCase(int64_t n);
  Error join(int64_t n, bool spaces);
  Error replaceChars(int64_t n, const Key& k);
  Error overwrite(const std::string& text);
  Error unreplace();
  // Erases back to pos, or in replace mode puts back what was typed over.
  Error eraseTo(int64_t pos);
  Error increment(int64_t amount);
  Error changeCase(const std::string& op, const std::string& label, const region& r);
  Error shift(const std::string& op, const std::string& label, int64_t n, const region& r);
  std::string indentText(int64_t width) const;

  // ======== insert and replace (insert.cpp) ========
  Error insert(const Key& key);
  Error typeText(const std::string& text);
  Error startInsert(const std::string& label, int64_t pos);
  Error insertText(const std::string& text);
  Error erase(int64_t pos);
  Error leaveInsert(const Key& key);
  Error typeLast();
  Error insertMove(const Key& key);
  // Tries the insert-mode host key command of key; answers whether it
  // handled the key.
  Result<bool> insertKeyed(const Key& key);

  // ======== digraphs and literal input (digraphs.cpp) ========
  Error literal(const Key& key);
  Error digitsDone(const Key& next);
  Error digraph(const Key& key);

  // ======== indentation, wrapping, abbreviations (indent.cpp) ========
  Error abbreviate();
  Error wrapTyped();
  Error newline();
  Error openAbove();
  Error closeIndent(const Text& t, int64_t c, const Key& key);
  Error dropIndent();
  Error indentLine(bool more);

  // ======== command line (cmdline.cpp) ========
  Error cmdline(const Key& key);
  void enterLine(Mode back, const std::string& prompt, const std::string& text);
  Error typeRegister(const Key& key);
  void remember();
  void recall(bool older, bool prefix);
  void leaveLine();
  Error runLine();
  Error stepMatch(bool forward);

  // ======== visual mode and visual commands (visual.cpp) ========
  region selection();
  region selectionAt(int64_t a, int64_t b);
  // The part of the line starting at ls inside block r.
  std::pair<int64_t, int64_t> blockSpan(const Text& t, int64_t ls, const region& r) const;
  Error visualKey(const Key& key, int64_t count, Mark reg);
  Error visualOperator(const Key& key, const std::string& op, bool lines, int64_t count, Mark reg);
  void leaveVisual();
  void leaveSelection();
  void reselect();
  void switchVisual(const Key& key);
  void otherEnd(const Key& key);
  void grow(const Key& key, int64_t count, region found);
  void growParagraph(int64_t count, bool around);
  Error blockInsertStart(bool append);
  Error insertAtSelection(bool append);
  Error putOver(Mark reg, bool keep, int64_t count);
  Error putBlockOver(const region& r, const std::string& block, bool keep, int64_t n);
  Error replaceSelection(const Key& ch);
  Error incrementSelection(const Key& key, int64_t count);
  Error searchSelection(const Key& key, int64_t count);
  Error joinSelection(const Key& key, int64_t count);

  // ======== ex commands (excommands.cpp) ========
  Error ex(const std::string& line);
  // One command of an ex line, with the range already read.
  Error exRun(const Text& t, int64_t c, const exRange& r, const std::string& name, const std::string& arg,
              const std::string& line);
  // The range at the front of line, read at cursor c (";" moves the cursor);
  // line 0 is -1.
  exRange lineRange(const Text& t, int64_t c, const std::string& line);
  exAddress address(const Text& t, int64_t c, const std::string& s);

  // ======== ex commands and line moves (exlines.cpp) ========
  Error exShift(const exCall& c);
  Error exCopyMove(const exCall& c);
  Error exDeleteYank(const exCall& c);
  Error exDelmarks(const exCall& c);
  Error exGlobal(const exCall& c);
  Error exJoin(const exCall& c);
  Error exMark(const exCall& c);
  Error exNormal(const exCall& c);
  Error exPut(const exCall& c);
  Error exSubstitute(const exCall& c);
  Error moveLines(int64_t first, int64_t last, int64_t dest, const std::string& label);
  Error putLines(const std::string& text, int64_t dest, const std::string& label);
  void cursorOnLast(int64_t pos, const std::string& text);
  Error sortLines(int64_t first, int64_t last, const std::string& opts);
  Error retab(int64_t first, int64_t last, bool bang);
  Error global(int64_t first, int64_t last, const std::string& pat, const std::string& cmd, bool matching);
  Error globalDelete(const Text& t, int64_t l0, const std::vector<bool>& hit, bool matching);
  Error normalLines(int64_t first, int64_t last, const std::string& keys, bool remap);
  // Moves the lines of first..last n lines down (up for n < 0) and answers
  // how far they went (0, with a beep, at the text's edge).
  Result<int64_t> moveBy(int64_t first, int64_t last, int64_t n, const std::string& label);
  Error blankLines(int64_t pos, int64_t n);
  Error moveSelection(int64_t n, const Key& key);

  // ======== substitute (substitute.cpp) ========
  Error substitute(int64_t first, int64_t last, const std::string& pat, const std::string& rep,
                   const std::string& flags);
  Result<std::vector<Edit>> subEdits(int64_t from, int64_t to, const std::string& pat,
                                     const std::string& rep, const std::string& flags);
  Error ask();
  Error confirmKey(const Key& key);
  Error endConfirm();
  bool subLine(int64_t* first, int64_t* last, std::vector<std::string>* parts);

  // ======== scrolling (scroll.cpp) ========
  // Runs the scroll or sideways row of keys; false (nothing changed) when
  // keys are neither.
  bool scroll(const std::string& keys, int64_t count);
  void scrollSideways(const std::string& keys, int64_t n);

  // ======== multicursors (multicursor.cpp) ========
  void beginStep();
  void note();
  Error endStep();
  Error everywhere(const std::function<Error()>& fn);
  Error cascade(const stepState& st, const std::function<Error()>& replay);
  int64_t posOf(const context& c) const;
  void save(context& c);
  void load(const context& c);
  std::shared_ptr<context> place(int64_t pos);
  bool remove(int64_t pos);
  void sortCursors();
  // In normal mode every cursor rests on the start of a character.
  void settle();
  Error clearCursors();
  void restore();
  Error toggle(int64_t n);
  Error number(int64_t n);
  motionResult toCursor(int64_t c, int64_t n, bool forward);
  std::vector<std::array<int64_t, 2>> selections();

  // ======== placing multicursors (placing.cpp) ========
  Error along(const std::string& keys, int64_t n);
  // Places a cursor at every match of the last search in ranges, appending
  // each place to stops as it goes: a caller that runs out of work or cursors
  // keeps the places already made.
  Error everyMatch(const std::string& keys, int64_t n, int64_t p, const std::vector<Range>& ranges,
                   std::vector<int64_t>* stops);
  void selected(context& c, int64_t start, int64_t end);
  Error eachLine();
  Error addCursor();
  Error selectQuery(const std::string& query, int64_t first, int64_t last);

  // ======== state, one record per concern, each declared in the header of
  // the file that owns it ========
  std::shared_ptr<Host> h_;
  loopState loop_;          // machine.hpp: the key loop
  commandState cmd_;        // normal.hpp: the command being typed
  registerFile reg_file_;   // registers.hpp
  repeatState repeat_;      // registers.hpp: dot and macros
  lineUndo undo_line_;      // registers.hpp: what "U" restores
  cmdlineState cmdline_;    // cmdline.hpp
  motionState motion_;      // motions.hpp: the goal column and the last f/t
  insertState ins_;         // insert.hpp
  typingOptions typing_;    // insert.hpp
  searchState searching_;   // search.hpp
  substituteState sub_;     // substitute.hpp
  visualState vis_;         // visual.hpp
  mappingState mapping_;    // keymaps.hpp
  hostExtensions ext_;      // extend.hpp
  cursorState mc_;          // multicursor.hpp
  exState ex_state_;        // exline.hpp
};

// A new machine over the host: Normal mode, ignorecase and smartcase on,
// wrapscan on, every other option off. Builds the package tables on first use.
std::unique_ptr<Machine> New(std::shared_ptr<Host> host);

// The error a key gets when it would spend more than kMaxWork.
const Error& ErrTooMuchWork();
// The error of a text larger than kMaxTextBytes.
const Error& ErrTooLarge();
// The error of placing more than kMaxCursors multicursors.
const Error& ErrTooManyCursors();

}  // namespace sorn::vim

#endif  // SORN_VIM_MACHINE_HPP_
