// Typing into the application while the engine is in insert mode, and the
// jump labels that move the cursor to a match of what the user types.
#include "internal/app/modes/vim/vim.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::modes::vim {

void VimMode::startTyping(geom::Point point, bool with_click) {
  // Holds its own reference, so the session outlives the calls below even if one of them replaces
  // or ends it.
  const SessionPtr v = vim_;
  if (!with_click || click(point)) {
    v->typing = true;
    v->typed_at = point;
    v->typed_keys.clear();
  } else {
    if (!feed("<Esc>")) return;
    v->notice = "stopped, the click that places the caret failed";
  }
  redraw();
}

void VimMode::typingKey(const std::string& key) {
  const SessionPtr v = vim_;
  if (keyvocab::NormalizeKeyForComparison(key) != "escape") {
    // Any typed key takes the place of the selection, so a later Escape has nothing left to
    // delete.
    v->erase_on_escape = false;
    v->typed_keys.push_back(key);
    feedKeys({key});
    return;
  }
  // The selection a change left in the application goes when nothing
  // replaced it.
  if (v->erase_on_escape) feedKeys({"Delete"});
  v->typing = false;
  v->erase_on_escape = false;
  v->last_insert = Insert{v->insert_command, v->typed_keys};
  v->edits.clear();
  v->edited = false;
  if (!feed("<Esc>")) return;
  // Cleared again because feeding <Esc> may record edits, and the application already has the
  // typed text.
  v->edits.clear();
  v->edited = false;
  const std::uint64_t generation = v->generation;
  reread(v->typed_at);
  // An unchanged generation means no new text was installed, so there is nothing to place the
  // cursor in.
  if (!current(v.get()) || v->generation == generation) return;
  // With "ab" typed before "Hello", the new text starts "abHello" and the cursor lands on 1, the
  // b.
  v->host->SetCursor(CursorAfterTyping(*v->text(), v->typed_at, v->typed_keys));
  redraw();
}

void VimMode::startJump() {
  Session& v = *vim_;
  v.jump = Jump{};
  std::string query;
  // Characters typed while a mapping was still pending open the query; named keys are skipped, but
  // a lone "<" counts.
  for (const std::string& key : dropHeld()) {
    if (screentext::Characters(key).size() == 1 && !(key.size() > 1 && key.front() == '<')) query += key;
  }
  v.jump->query = std::move(query);
  if (!v.jump->query.empty()) findJumpTargets();
  redraw();
}

void VimMode::jumpKey(const std::string& key) {
  Session& v = *vim_;
  Jump& jump = *v.jump;
  if (key == "<Esc>") {
    v.jump.reset();
  } else if (key == "<CR>") {
    if (!jump.matches.empty()) {
      jumpTo(jump.matches.front().start);
      return;
    }
    v.jump.reset();
  } else if (key == "<BS>") {
    if (jump.query.empty()) {
      v.jump.reset();
    } else {
      // Drops a whole code point: "é" loses both its bytes.
      jump.query.resize(jump.query.size() - sorn::unicode::DecodeLastRune(jump.query).size);
      findJumpTargets();
    }
  } else {
    if (screentext::Characters(key).size() != 1) return;
    // During a refine, label keys extend the query instead of jumping. Otherwise a label wins over
    // the same character as query text.
    if (!v.reading) {
      for (std::size_t i = 0; i < jump.labels.size(); ++i) {
        if (jump.labels[i] == key) {
          jumpTo(jump.matches[i].start);
          return;
        }
      }
    }
    jump.query += key;
    findJumpTargets();
  }
  redraw();
}

void VimMode::findJumpTargets() {
  Session& v = *vim_;
  v.jump = FindJumpTargets(*v.text(), v.jump->query, v.host->Cursor());
}

void VimMode::jumpTo(int64_t pos) {
  const SessionPtr v = vim_;
  // Ends the jump first, which invalidates references into it; callers return at once.
  v->jump.reset();
  // The count is one-based, as a leading 0 in Vim is a motion: position 14 goes as 15.
  std::vector<std::string> keys = CountKeys(pos + 1);
  keys.emplace_back("<Plug>(mivo-go)");
  for (const std::string& key : keys) {
    if (!feed(key)) return;
  }
  cursorMoved();
}

}  // namespace mivo::modes::vim
