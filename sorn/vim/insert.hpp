// Insert and replace mode: the insert being typed and the typing options
// (insert.cpp, with indent.cpp and digraphs.cpp). Engine-internal.
#ifndef SORN_VIM_INSERT_HPP_
#define SORN_VIM_INSERT_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorn::vim {

struct blockInsert;  // a block insert in progress (puts.cpp)

struct insertState {
  std::string label;                  // the label of the edits since insert mode began
  int64_t pad = 0;                    // virtual columns to fill with blanks before the next typed text
  std::vector<std::string> replaced;  // replace mode: what each typed character overwrote
  int64_t start = 0;                  // where the text typed since entering (or the last move) begins
  int64_t count = 0;                  // the count of the command that began the insert
  bool auto_indent = false;           // the line's blanks are an automatic indent nothing was typed after
  bool fresh = false;                 // the next change starts a new record for "U"
  std::string spell;                  // the keys a waiting <C-v> or <C-k> has collected
  bool oneshot = false;               // <C-o>: one normal command, then back to insert
  bool armed = false;                 // <C-o>: the command has started and ends at the next rest
  std::shared_ptr<blockInsert> block;
};

struct typingOptions {
  bool expand_tab = false;
  int64_t text_width = 0;
  std::map<std::string, std::string> abbrevs;
  bool as_typed = false;  // host key commands do not see insert-mode keys (Prompt)
};

}  // namespace sorn::vim

#endif  // SORN_VIM_INSERT_HPP_
