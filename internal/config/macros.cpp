/*
 * Splits steps into words, recognises macro calls and fills in their numbered placeholders.
 * ParseMacroCall relies on SplitStepArgs, so a quoted argument arrives as one word.
 * EachPlaceholder is the only scanner for "$" forms: MacroArity and ExpandMacroStep both pass it a
 * callback, which keeps counting and replacing in agreement. No state is kept between calls.
 */
#include "internal/config/macros.hpp"

#include <limits>

#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"


namespace mivo::config {

std::vector<std::string> SplitStepArgs(std::string_view step) {
  std::vector<std::string> words;
  std::string word;
  bool in_single = false;
  bool in_double = false;
  for (sorn::unicode::RuneIterator it(step); !it.Done(); it.Next()) {
    const char32_t rune = it.Rune();
    if (rune == U' ' && !in_single && !in_double) {
      // Empty words are dropped, so runs of spaces and a bare pair of quotes add nothing. The
      // clear matters because a moved-from string has no specified content.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (rune == U'"' && !in_single) {
      in_double = !in_double;
    } else if (rune == U'\'' && !in_double) {
      in_single = !in_single;
    } else {
      sorn::unicode::AppendRune(word, rune);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<MacroCall> ParseMacroCall(std::string_view step) {
  const std::string_view text = strutil::TrimSpace(step);
  // A cheap test that avoids splitting most other steps. It lets "macrox a" through, which the
  // comparison of the whole first word then rejects.
  if (text.size() < 5 || text.substr(0, 5) != "macro") return std::nullopt;
  std::vector<std::string> words = SplitStepArgs(text);
  if (words.empty() || words[0] != "macro") return std::nullopt;
  MacroCall call;
  if (words.size() >= 2) {
    call.name = std::move(words[1]);
    call.args.assign(std::make_move_iterator(words.begin() + 2),
                     std::make_move_iterator(words.end()));
  }
  return call;
}

void EachPlaceholder(std::string_view step,
                     const std::function<void(std::int64_t, std::size_t, std::size_t)>& visit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::size_t i = 0;
  while (i < step.size()) {
    if (step[i] != '$' || i + 1 >= step.size()) {
      ++i;
      continue;
    }
    if (step[i + 1] == '$') {
      visit(0, i, i + 2);
      // Both signs are consumed, so in "$$1" the digit is left as plain text.
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    std::int64_t number = 0;
    bool overflow = false;
    while (j < step.size() && step[j] >= '0' && step[j] <= '9') {
      const int digit = step[j] - '0';
      // Tests before multiplying, so the sum never overflows. With 922337203685477580 read so far,
      // a 7 still fits the maximum, but an 8 does not.
      if (number > (kMax - digit) / 10) overflow = true;
      if (!overflow) number = number * 10 + digit;
      ++j;
    }
    if (j > i + 1 && !overflow && number != 0) {
      visit(number, i, j);
      i = j;
    } else {
      ++i;
    }
  }
}

std::int64_t MacroArity(const std::vector<std::string>& steps) {
  std::int64_t arity = 0;
  for (const std::string& step : steps) {
    EachPlaceholder(step, [&](std::int64_t n, std::size_t, std::size_t) {
      if (n > arity) arity = n;
    });
  }
  return arity;
}

std::string ExpandMacroStep(std::string_view step, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(step.size());
  std::size_t copied = 0;
  // Here copied marks the end of the last placeholder handled, so the text between two
  // placeholders is carried over in one piece.
  EachPlaceholder(step, [&](std::int64_t n, std::size_t begin, std::size_t end) {
    out.append(step.substr(copied, begin - copied));
    if (n == 0) {
      out.push_back('$');
    } else if (static_cast<std::uint64_t>(n) <= args.size()) {
      out.append(args[static_cast<std::size_t>(n - 1)]);
    }
    copied = end;
  });
  out.append(step.substr(copied));
  return out;
}

std::vector<std::string> ExpandMacroSteps(const std::vector<std::string>& steps,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const std::string& step : steps) out.push_back(ExpandMacroStep(step, args));
  return out;
}

}  // namespace mivo::config
