// Structure scans over a Text: word classes, word and WORD steps, character
// search on a line, bracket matching, sentences, paragraphs. Shared by the
// motions, text objects, operators and searches. Positions are byte offsets.
#ifndef SORN_VIM_WORDS_HPP_
#define SORN_VIM_WORDS_HPP_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

// 0 for a space, tab, newline or a position at or past the end; 2 for a word
// character when WORDs are not asked for; 1 otherwise.
int wordClass(const Text& t, int64_t pos, bool big);
// "_", a Unicode letter or a Unicode decimal digit.
bool isWord(char32_t r);
// The byte at pos, 0 at or past the end.
unsigned char at(const Text& t, int64_t pos);
// The line holding pos has no characters.
bool emptyLine(const Text& t, int64_t pos);

// Start of the count-th next word; may be the text's length. stop_at_end stops
// the last count right after a line break (operators' "dw" and "cw").
int64_t wordForward(const Text& t, int64_t pos, int64_t count, bool big, bool stop_at_end);
// Last character of the count-th word end after pos; stay lets the first
// count end in the current word.
int64_t wordEnd(const Text& t, int64_t pos, int64_t count, bool big, bool stay);
int64_t wordBack(const Text& t, int64_t pos, int64_t count, bool big);
int64_t wordEndBack(const Text& t, int64_t pos, int64_t count, bool big);

// f, t, F, T on pos's line: keys is the letter and the character. Answers the
// target, or nullopt when the character is not found count times.
std::optional<int64_t> findChar(const Text& t, int64_t pos, int64_t count, std::string_view keys,
                                bool repeat);

// The bracket matching the first of "(){}[]" from pos to its line's end.
std::optional<int64_t> match(const Text& t, int64_t pos);
// The n-th unmatched open byte before pos, or -1.
int64_t outer(const Text& t, int64_t pos, int64_t n, char open, char close);
// The n-th unmatched close byte after pos, or -1.
int64_t outerClose(const Text& t, int64_t pos, int64_t n, char open, char close);
// The close byte matching the open byte at pos, or -1.
int64_t closer(const Text& t, int64_t pos, char open, char close);

// One piece of a paragraph: a sentence or a run of blanks, [start, end).
struct seg {
  int64_t start = 0;
  int64_t end = 0;
  bool blank = false;
};
std::vector<seg> segments(const Text& t, int64_t pos);
// The byte at i ends a sentence: ".", "!" or "?", closing bytes, then the end
// of s or a blank.
bool sentenceEnd(std::string_view s, std::size_t i);
int64_t sentenceForward(const Text& t, int64_t pos, int64_t count);
int64_t sentenceBack(const Text& t, int64_t pos, int64_t count);
int64_t paragraphForward(const Text& t, int64_t pos, int64_t count);
int64_t paragraphBack(const Text& t, int64_t pos, int64_t count);
// The paragraph object at pos as (start of its first line, end of its last
// line). The inner form is n runs of lines of one kind (blank or not) from
// the run holding pos; the around form is n paragraphs each with the blank
// lines after it (the blank lines before it when the text ends first), or,
// from blank lines, those lines and the n paragraphs after them. None when
// the text ends before the count is used up; the inner form with n = 1 is
// always there.
std::optional<std::pair<int64_t, int64_t>> paragraph(const Text& t, int64_t pos, int64_t n, bool around);
// How far "ip" and "ap" extend a visual selection that spans several lines:
// from the cursor's line, n times one run of lines (two with around, the
// second of the other kind), downward or, when up, upward. ok is false when
// the text ended before the count was used up; line is where it got to.
struct paragraphReach {
  int64_t line = 0;
  bool ok = true;
};
paragraphReach paragraphsFrom(const Text& t, int64_t line, int64_t n, bool around, bool up);

}  // namespace sorn::vim

#endif  // SORN_VIM_WORDS_HPP_
