#include "internal/config/tomlscan.hpp"

#include <utility>
#include <vector>

namespace mivo::config {
namespace {

bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsNonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The UTF-8 byte order mark, which some editors write first in a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The encoding a text's first bytes show when it is UTF-16 or UTF-32 rather
// than UTF-8 (an editor's "Unicode"), or "": its byte order mark, else where
// the zero bytes fall among its first four. A TOML text starts with an
// ASCII character (a key, a header, a comment, white space), which those
// encodings write beside zero bytes, while UTF-8 writes a zero byte only
// for U+0000, which TOML allows nowhere.
std::string_view WideEncoding(std::string_view text) {
  using namespace std::string_view_literals;
  // The UTF-32 marks first: the little-endian one starts with UTF-16's.
  constexpr std::pair<std::string_view, std::string_view> kMarks[] = {
      {"\xFF\xFE\0\0"sv, "UTF-32LE"}, {"\0\0\xFE\xFF"sv, "UTF-32BE"},
      {"\xFF\xFE"sv, "UTF-16LE"},     {"\xFE\xFF"sv, "UTF-16BE"},
  };
  for (const auto& [mark, name] : kMarks) {
    if (text.starts_with(mark)) return name;
  }
  if (text.size() < 2) return {};
  const auto zero = [&text](std::size_t i) { return i < text.size() && text[i] == '\0'; };
  if (!zero(0) && zero(1)) return zero(2) && zero(3) ? "UTF-32LE" : "UTF-16LE";
  if (zero(0) && !zero(1)) return "UTF-16BE";
  if (zero(0) && zero(1) && zero(2) && text.size() >= 4 && !zero(3)) return "UTF-32BE";
  return {};
}

// Reads the text line by line: a line either opens a table header or holds a
// key and its value. A value is read to the end of its line, or past it
// while an array is open; inside inline tables keys follow "{" and ",".
class Screen {
 public:
  Screen(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

  derrors::MaybeError Run() {
    if (const std::string_view encoding = WideEncoding(text_); !encoding.empty()) {
      return derrors::Newf(derrors::kInvalidConfig,
                           "line 1, column 1: the file looks like %s, but TOML is UTF-8: save it as UTF-8",
                           encoding);
    }
    // A mark that starts the text is no character of it (the parser skips
    // it too, and counts columns from after it); anywhere else it is one.
    if (text_.starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
    while (!AtEnd()) {
      SkipBlanks();
      if (AtEnd()) break;
      const char c = Peek();
      if (c == '\n') {
        Advance();
        continue;
      }
      if (c == '#') {
        SkipComment();
        continue;
      }
      const Position at = position_;
      if (c == '[') {
        Advance();
        if (!AtEnd() && Peek() == '[') Advance();
        int parts = 0;
        if (auto err = Key(parts)) return err;
        if (parts > max_depth_) return DepthError(at, parts);
        header_depth_ = parts;
        if (auto err = Value(header_depth_)) return err;  // the closing brackets and the rest of the line
        continue;
      }
      int parts = 0;
      if (auto err = Key(parts)) return err;
      const int depth = header_depth_ + parts;
      if (depth > max_depth_) return DepthError(at, depth);
      SkipBlanks();
      if (!AtEnd() && Peek() == '=') Advance();
      if (auto err = Value(depth)) return err;
    }
    return std::nullopt;
  }

 private:
  struct Position {
    int line = 1;
    int column = 1;
  };
  // An open array or inline table, with the depth of the key that holds it.
  struct Open {
    bool inline_table;
    int depth;
  };

  bool AtEnd() const { return i_ >= text_.size(); }
  char Peek() const { return text_[i_]; }
  bool LooksAt(std::string_view s) const { return text_.substr(i_).starts_with(s); }

  void Advance() {
    const char c = text_[i_++];
    if (c == '\n') {
      ++position_.line;
      position_.column = 1;
    } else if (!AtEnd() && !IsContinuation(Peek())) {
      ++position_.column;
    }
  }

  void Advance(std::size_t n) {
    for (; n > 0 && !AtEnd(); --n) Advance();
  }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r')) Advance();
  }

  // Up to the end of the line; the newline stays.
  void SkipComment() {
    while (!AtEnd() && Peek() != '\n') Advance();
  }

  // Blanks, newlines and comments: what may stand before an inline table's
  // key in the TOML versions that let inline tables span lines.
  void SkipBlankLines() {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return;
      if (Peek() == '\n') {
        Advance();
      } else if (Peek() == '#') {
        SkipComment();
      } else {
        return;
      }
    }
  }

  // A string of any of the four kinds, from its opening quote past its
  // closing one. An unterminated single-line string stops at the newline.
  void SkipString() {
    const char quote = Peek();
    const bool basic = quote == '"';
    if (LooksAt(basic ? "\"\"\"" : "'''")) {
      Advance(3);
      while (!AtEnd()) {
        if (basic && Peek() == '\\') {
          Advance(2);
        } else if (Peek() == quote && LooksAt(basic ? "\"\"\"" : "'''")) {
          Advance(3);
          // Up to two quotes of the content may stand right before the closing three.
          for (int extra = 0; extra < 2 && !AtEnd() && Peek() == quote; ++extra) Advance();
          return;
        } else {
          Advance();
        }
      }
      return;
    }
    Advance();
    while (!AtEnd() && Peek() != '\n') {
      if (basic && Peek() == '\\') {
        Advance();
        if (!AtEnd() && Peek() != '\n') Advance();
        continue;
      }
      const char c = Peek();
      Advance();
      if (c == quote) return;
    }
  }

  // A dotted key: bare and quoted parts joined by dots, blanks around the
  // dots. Answers the number of parts (0 when none stands here).
  derrors::MaybeError Key(int& parts) {
    parts = 0;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return std::nullopt;
      const char c = Peek();
      if (c == '"' || c == '\'') {
        SkipString();
      } else if (IsBareKeyChar(c)) {
        while (!AtEnd() && IsBareKeyChar(Peek())) Advance();
      } else if (IsNonASCII(c)) {
        return NonASCIIError();
      } else {
        return std::nullopt;
      }
      ++parts;
      SkipBlanks();
      if (AtEnd() || Peek() != '.') return std::nullopt;
      Advance();
    }
  }

  // After "{" or ",": the key of an inline table's entry, with the depth it
  // reaches, and its "=". The key may stand on a later line: the parser
  // refuses that today, but the depth must not rest on it.
  derrors::MaybeError InlineKey(int table_depth, int& value_depth) {
    SkipBlankLines();
    if (AtEnd() || Peek() == '}') return std::nullopt;
    const Position at = position_;
    int parts = 0;
    if (auto err = Key(parts)) return err;
    value_depth = table_depth + parts;
    if (value_depth > max_depth_) return DepthError(at, value_depth);
    SkipBlanks();
    if (!AtEnd() && Peek() == '=') Advance();
    return std::nullopt;
  }

  // A value held by a key of the depth given, and whatever else stands on
  // its line; stops at the newline that ends it (left in place).
  derrors::MaybeError Value(int depth) {
    std::vector<Open> open;
    int value_depth = depth;
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '\n') {
        if (open.empty()) return std::nullopt;
        Advance();
      } else if (c == '#') {
        SkipComment();
      } else if (c == '"' || c == '\'') {
        SkipString();
      } else if (IsNonASCII(c)) {
        return NonASCIIError();
      } else if (c == '[' || c == '{') {
        open.push_back(Open{c == '{', value_depth});
        Advance();
        if (c == '{') {
          if (auto err = InlineKey(value_depth, value_depth)) return err;
        }
      } else if (c == ']' || c == '}') {
        Advance();
        if (!open.empty()) {
          value_depth = open.back().depth;
          open.pop_back();
        }
      } else if (c == ',') {
        Advance();
        if (!open.empty()) {
          value_depth = open.back().depth;
          if (open.back().inline_table) {
            if (auto err = InlineKey(value_depth, value_depth)) return err;
          }
        }
      } else {
        Advance();
      }
    }
    return std::nullopt;
  }

  derrors::Error NonASCIIError() const {
    if (LooksAt(kByteOrderMark)) {
      return derrors::Newf(derrors::kInvalidConfig, "line %d, column %d: a byte order mark may only start the text",
                           position_.line, position_.column);
    }
    return derrors::Newf(derrors::kInvalidConfig,
                         "line %d, column %d: characters beyond ASCII belong in strings or comments", position_.line,
                         position_.column);
  }

  derrors::Error DepthError(Position at, int depth) const {
    return derrors::Newf(derrors::kInvalidConfig, "line %d, column %d: key path %d parts deep, more than the %d allowed",
                         at.line, at.column, depth, max_depth_);
  }

  std::string_view text_;
  int max_depth_;
  std::size_t i_ = 0;
  Position position_;
  int header_depth_ = 0;
};

}  // namespace

derrors::MaybeError ScreenTOML(std::string_view text, int max_depth) { return Screen(text, max_depth).Run(); }

}  // namespace mivo::config
