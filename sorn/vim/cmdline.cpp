// Command-line mode.
// Built so far: the search line ("/" and "?"): typing, <BS>, <Esc> and <CR>,
// which runs the search as a motion with whatever count and operator were
// pending. The ":" line, the key table, the histories' recall and the rest of
// the line editor answer "not built yet".
#include <algorithm>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerKeyAliases(Tables&) {}
void registerHistoryKeys(Tables&) {}
void registerCmdlineKeys(Tables&) {}

namespace {

constexpr size_t kMaxHistory = 10'000;

// The last pattern with the prompt character escaped, as an empty search line
// repeats it.
std::string escapeDelim(const std::string& pat, char delim) {
  std::string out;
  for (char c : pat) {
    if (c == delim) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Error Machine::cmdline(const Key& key) {
  if (prompt_ != "/" && prompt_ != "?") return NotBuilt("command-line mode");
  line_at_ = std::clamp<int64_t>(line_at_, 0, static_cast<int64_t>(line_.size()));
  if (key == "<Esc>" || key == "<C-c>") {
    mode_ = back_;
    return {};
  }
  if (key == "<BS>" || key == "<C-h>") {
    if (line_.empty()) {
      mode_ = back_;
      return {};
    }
    if (line_at_ == 0) return {};
    std::string_view before(line_.data(), static_cast<size_t>(line_at_));
    int64_t n = unicode::DecodeLastRune(before).size;
    n = std::max<int64_t>(n, 1);
    line_.erase(static_cast<size_t>(line_at_ - n), static_cast<size_t>(n));
    line_at_ -= n;
    return {};
  }
  if (key == "<CR>" || key == "<NL>" || key == "<C-j>" || key == "<C-m>") {
    mode_ = back_;
    std::string line = line_;
    char delim = prompt_[0];
    if (!line.empty()) {
      std::vector<std::string>& list = history_["/"];
      list.erase(std::remove(list.begin(), list.end(), line), list.end());
      list.push_back(line);
      if (list.size() > kMaxHistory) list.erase(list.begin(), list.end() - kMaxHistory);
    } else {
      line = escapeDelim(search_.pattern, delim) + delim + search_.offset;
    }
    return command(prompt_ + line);
  }
  if (!isCharKey(key) && key != "<Space>" && key != "<Tab>") {
    return NotBuilt("command-line keys");
  }
  std::string text = key == "<Space>" ? " " : key == "<Tab>" ? "\t" : key;
  if (static_cast<int64_t>(line_.size() + text.size()) > kMaxTextBytes) return ErrTooLarge();
  line_.insert(static_cast<size_t>(line_at_), text);
  line_at_ += static_cast<int64_t>(text.size());
  return {};
}

}  // namespace sorn::vim
