#include "internal/domain/hint/fold.hpp"

#include <algorithm>

#include "internal/domain/hint/translit.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {
namespace {

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsUpper(c) || IsLower(c) || IsDigit(c); }

}  // namespace

Folded Fold(std::string_view text) {
  Folded out;
  out.text.reserve(text.size());
  out.spans.reserve(text.size());
  for (sorn::unicode::GraphemeIterator it(text); !it.Done(); it.Next()) {
    const std::size_t start = it.Offset();
    std::string_view cluster = it.Cluster();
    const Span span{start, start + cluster.size()};
    const std::size_t before = out.text.size();
    while (!cluster.empty()) {
      const auto [rune, size] = sorn::unicode::DecodeRune(cluster);
      out.text += Transliterate(rune);
      cluster.remove_prefix(static_cast<std::size_t>(size));
    }
    out.spans.insert(out.spans.end(), out.text.size() - before, span);
  }
  return out;
}

std::vector<bool> WordStarts(std::string_view text) {
  std::vector<bool> starts(text.size(), false);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsAlnum(c)) continue;
    if (i == 0) {
      starts[i] = true;
      continue;
    }
    const auto prev = static_cast<unsigned char>(text[i - 1]);
    if (!IsAlnum(prev)) {
      starts[i] = true;
    } else if (IsUpper(c)) {
      if (IsLower(prev) || IsDigit(prev)) {
        starts[i] = true;
      } else if (IsUpper(prev)) {
        starts[i] = i + 1 < text.size() && IsLower(static_cast<unsigned char>(text[i + 1]));
      }
    } else {
      starts[i] = IsDigit(c) != IsDigit(prev);
    }
  }
  return starts;
}

std::vector<std::size_t> Initials(std::string_view text, const std::vector<bool>& starts,
                                  std::string_view query, std::size_t p) {
  const std::size_t n = text.size();
  if (query.empty() || p >= n || p >= starts.size() || !starts[p] || text[p] != query[0]) return {};
  std::vector<std::size_t> current{p};
  std::vector<std::size_t> next;
  for (std::size_t qi = 1; qi < query.size(); ++qi) {
    const char b = query[qi];
    next.clear();
    for (std::size_t e : current) {
      if (e + 1 < n && text[e + 1] == b) next.push_back(e + 1);
      for (std::size_t k = e + 1; k < n && text[k] != '\n'; ++k) {
        if (k < starts.size() && starts[k]) {
          if (k > e + 1 && text[k] == b) next.push_back(k);
          break;
        }
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) return {};
    std::swap(current, next);
  }
  return current;
}

}  // namespace mivo::hint
