/*
 * Builds text from a printf-like template and typed arguments. Format walks the template once: it
 * copies literal bytes, parses each directive into a Spec and hands that with the next argument to
 * FormatArg, which picks a form by verb and kind. Natural gives the default form and goes back to
 * FormatArg for each list element, so the two recurse. Integer, Float and Quote build the body,
 * and Pad applies the width last. A directive without a verb or argument is no error to the
 * caller; the result carries a marker in its place.
 */
#include "internal/textfmt/textfmt.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sorn/unicode/unicode.hpp"

namespace mivo::textfmt {
namespace {

namespace uc = sorn::unicode;

// One parsed directive. Width and precision are -1 when absent, since 0 is a real value: %.0f asks
// for no decimals, %f for the default six.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool sharp = false;
  int width = -1;
  int precision = -1;
  char verb = 'v';
};

constexpr char kHex[] = "0123456789abcdef";

// The code point an integer argument of %c and %q stands for; values outside
// the Unicode range read as U+FFFD.
std::string RuneText(const Arg& arg) {
  const bool neg = arg.kind() == Arg::Kind::kInt && arg.int_value() < 0;
  const std::uint64_t v = arg.kind() == Arg::Kind::kInt ? static_cast<std::uint64_t>(arg.int_value()) : arg.uint_value();
  return uc::EncodeRune(neg || v > uc::kMaxRune ? uc::kReplacement : static_cast<char32_t>(v));
}

// Fills body up to the width, counted in code points and not bytes, and never shortens it. Left
// alignment is tested first, so it fills with spaces even if zeros were asked for.
std::string Pad(std::string body, const Spec& spec, bool numeric) {
  if (spec.width < 0) return body;
  const std::size_t len = uc::RuneCount(body);
  if (len >= static_cast<std::size_t>(spec.width)) return body;
  const std::size_t fill = static_cast<std::size_t>(spec.width) - len;
  if (spec.minus) return body + std::string(fill, ' ');
  if (spec.zero && numeric) {
    // Zeros go after the sign: -42 in width 6 becomes -00042, not 000-42.
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    return body.substr(0, sign) + std::string(fill, '0') + body.substr(sign);
  }
  return std::string(fill, ' ') + body;
}

std::string Unsigned(std::uint64_t v, int base, bool upper) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    char c = kHex[v % static_cast<unsigned>(base)];
    if (upper && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    out.insert(out.begin(), c);
    v /= static_cast<unsigned>(base);
  }
  return out;
}

// Takes sign and magnitude apart so that the digits can be built unsigned. The order matters:
// precision zeros first, then the 0x prefix, then the sign, each put in front of the last. -255
// with %#.4x grows from ff to 00ff, 0x00ff and -0x00ff.
std::string Integer(bool negative, std::uint64_t magnitude, const Spec& spec) {
  int base = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'x': base = 16; break;
    case 'X': base = 16; upper = true; break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    default: break;
  }
  std::string digits = Unsigned(magnitude, base, upper);
  if (spec.precision >= 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  }
  if (spec.sharp && base == 16) digits.insert(0, upper ? "0X" : "0x");
  if (negative) digits.insert(digits.begin(), '-');
  else if (spec.plus) digits.insert(digits.begin(), '+');
  else if (spec.space) digits.insert(digits.begin(), ' ');
  return digits;
}

// Shortest round-trip digits of |value| and the exponent of the first digit.
void ShortestDigits(double value, std::string& digits, int& exponent) {
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back as the same value. 1500
  // gives 1.5e+03, hence digits 15 and exponent 3. The value must be finite, or there is no
  // exponent to find; ShortestFloat sorts out the others first.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  const auto e = s.find('e');
  digits.clear();
  for (char c : s.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Writes at least two exponent digits: 6 gives e+06, -7 gives e-07 and 100 gives e+100.
std::string ExponentSuffix(int exponent) {
  std::string out = exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out.push_back('0');
  out += std::to_string(magnitude);
  return out;
}

// Writes decimal exponents from -4 to 5 in plain notation and others in scientific: 123456 stays,
// 1000000 becomes 1e+06 and 0.00001 becomes 1e-05. Infinity and NaN leave early, as they have no
// digits.
std::string ShortestFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  std::string digits;
  int exponent = 0;
  ShortestDigits(value, digits, exponent);
  std::string out = std::signbit(value) ? "-" : "";
  if (exponent < -4 || exponent >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += ExponentSuffix(exponent);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    out += std::string(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // 1500 has digits 15 and four integer places, so two zeros follow; 12.5 has digits 125 and two
  // places, so the point goes after 12.
  const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits + std::string(int_len - digits.size(), '0');
  } else {
    out += digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  return out;
}

// Leaves rounding to snprintf through a format built for it, such as %+.2f. Width is left out
// because Pad applies it.
std::string FixedFloat(double value, const Spec& spec) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  // Long enough: Format keeps the precision to six digits, so the longest content is like
  // %+.999999f.
  char fmt[16];
  char conv = spec.verb == 'F' ? 'f' : spec.verb;
  std::snprintf(fmt, sizeof fmt, "%%%s.%d%c", spec.plus ? "+" : (spec.space ? " " : ""), precision, conv);
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, value);
  if (n < 0) return {};
  // n is the full length even when the text was cut, so it sizes the second try. 1e300 with 300
  // decimals needs 602 bytes.
  if (static_cast<std::size_t>(n) >= sizeof buf) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string Float(double value, const Spec& spec) {
  switch (spec.verb) {
    case 'f': case 'F': case 'e': case 'E':
      return FixedFloat(value, spec);
    case 'g': case 'G':
      if (spec.precision >= 0) return FixedFloat(value, spec);
      [[fallthrough]];
    default: {
      std::string out = ShortestFloat(value);
      if (spec.plus && !out.empty() && out[0] != '-' && out[0] != '+') out.insert(out.begin(), '+');
      return out;
    }
  }
}

std::string TypeName(const Arg& arg) {
  switch (arg.kind()) {
    case Arg::Kind::kNil: return "<nil>";
    case Arg::Kind::kBool: return "boolean";
    case Arg::Kind::kInt: case Arg::Kind::kUint: return "integer";
    case Arg::Kind::kFloat: return "float";
    case Arg::Kind::kString: return "string";
    case Arg::Kind::kError: return "error";
    case Arg::Kind::kList: return "array";
  }
  return "unknown";
}

// Cuts after precision code points, not bytes, so a multi-byte character is kept or dropped whole.
// With 2, "aéb" keeps three bytes.
std::string Truncate(const std::string& s, int precision) {
  if (precision < 0) return s;
  std::size_t i = 0;
  for (int n = 0; n < precision && i < s.size(); ++n) i += static_cast<std::size_t>(uc::DecodeRune(s.substr(i)).size);
  return s.substr(0, i);
}

std::string FormatArg(const Arg& arg, const Spec& spec);

std::string Natural(const Arg& arg, const Spec& spec) {
  switch (arg.kind()) {
    case Arg::Kind::kNil: return "<nil>";
    case Arg::Kind::kBool: return arg.bool_value() ? "true" : "false";
    case Arg::Kind::kInt: {
      const std::int64_t v = arg.int_value();
      // Negating in unsigned arithmetic works for the smallest int64 too, whose magnitude 2^63 has
      // no signed form.
      const std::uint64_t mag = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
      Spec s = spec;
      s.verb = 'd';
      return Integer(v < 0, mag, s);
    }
    case Arg::Kind::kUint: {
      Spec s = spec;
      s.verb = 'd';
      return Integer(false, arg.uint_value(), s);
    }
    case Arg::Kind::kFloat: return Float(arg.float_value(), spec);
    case Arg::Kind::kString:
    case Arg::Kind::kError: return Truncate(arg.string_value(), spec.precision);
    case Arg::Kind::kList: {
      std::string out = "[";
      bool first = true;
      Spec inner = spec;
      // The width is for the whole list, which the caller pads; verb and precision still reach
      // each element, so %x prints 10 and 11 as [a b].
      inner.width = -1;
      for (const Arg& e : arg.list_value()) {
        if (!first) out += ' ';
        first = false;
        out += FormatArg(e, inner);
      }
      out += ']';
      return out;
    }
  }
  return {};
}

// Chooses the form by verb, then by kind. A pair without a form of its own, such as %x for a
// float, or an unknown verb, ends at Natural in the last line.
std::string FormatArg(const Arg& arg, const Spec& spec) {
  const bool numeric = arg.kind() == Arg::Kind::kInt || arg.kind() == Arg::Kind::kUint ||
                       arg.kind() == Arg::Kind::kFloat;
  switch (spec.verb) {
    case 'T': return Pad(TypeName(arg), spec, false);
    case 'q':
      if (arg.kind() == Arg::Kind::kString || arg.kind() == Arg::Kind::kError) {
        return Pad(Quote(arg.string_value()), spec, false);
      }
      if (arg.kind() == Arg::Kind::kInt || arg.kind() == Arg::Kind::kUint) {
        // Quote puts double quotes around the character; the first and last byte are swapped for
        // single ones, so 65 prints as 'A'.
        std::string q = Quote(RuneText(arg));
        q.front() = '\'';
        q.back() = '\'';
        return Pad(q, spec, false);
      }
      if (arg.kind() == Arg::Kind::kList) return Pad(Natural(arg, spec), spec, false);
      return Pad(Natural(arg, spec), spec, false);
    case 'c':
      if (arg.kind() == Arg::Kind::kInt || arg.kind() == Arg::Kind::kUint) {
        return Pad(RuneText(arg), spec, false);
      }
      break;
    case 'x': case 'X': case 'o': case 'b':
      if (arg.kind() == Arg::Kind::kInt) {
        const std::int64_t v = arg.int_value();
        const std::uint64_t mag = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
        return Pad(Integer(v < 0, mag, spec), spec, true);
      }
      if (arg.kind() == Arg::Kind::kUint) return Pad(Integer(false, arg.uint_value(), spec), spec, true);
      if ((spec.verb == 'x' || spec.verb == 'X') &&
          (arg.kind() == Arg::Kind::kString || arg.kind() == Arg::Kind::kError)) {
        std::string out;
        // Strings are written byte by byte, two digits each: "hi" becomes 6869. unsigned char
        // keeps the shift from giving a negative index.
        for (unsigned char c : arg.string_value()) {
          char hi = kHex[c >> 4], lo = kHex[c & 15];
          if (spec.verb == 'X') {
            hi = static_cast<char>(std::toupper(static_cast<unsigned char>(hi)));
            lo = static_cast<char>(std::toupper(static_cast<unsigned char>(lo)));
          }
          out += hi;
          out += lo;
        }
        return Pad(out, spec, false);
      }
      break;
    default: break;
  }
  return Pad(Natural(arg, spec), spec, numeric);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) {
    if (it.Invalid()) {
      const auto b = static_cast<unsigned char>(it.Bytes().front());
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      continue;
    }
    const char32_t rune = it.Rune();
    switch (rune) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\a': out += "\\a"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\v': out += "\\v"; continue;
      default: break;
    }
    if (uc::IsPrint(rune)) {
      out += it.Bytes();
    } else if (rune < 0x80) {
      out += "\\x";
      out += kHex[(rune >> 4) & 15];
      out += kHex[rune & 15];
    } else if (rune < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 15];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 15];
    }
  }
  out += '"';
  return out;
}

std::string FormatFloat(double value) { return ShortestFloat(value); }

std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // A leading zero is a flag, never part of the width: %05d sets zero and then reads 5. Flags
    // may come in any order or repeat.
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-') spec.minus = true;
      else if (f == '+') spec.plus = true;
      else if (f == ' ') spec.space = true;
      else if (f == '0') spec.zero = true;
      else if (f == '#') spec.sharp = true;
      else break;
    }
    auto read_number = [&](int& into) {
      int value = 0;
      bool any = false;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Stops growing once past 99999 so that int cannot overflow, while the remaining digits
        // are still consumed: 1234567 reads as 123456.
        if (value < 100000) value = value * 10 + (format[i] - '0');
        ++i;
        any = true;
      }
      if (any) into = value;
      return any;
    };
    read_number(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      read_number(spec.precision);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    // Parsing goes on after the marker: "%d %s" with only the argument 7 gives "7 %!s(MISSING)".
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    out += FormatArg(args[next++], spec);
  }
  // Unused arguments are listed with type and plain form, as in %!(EXTRA integer=3), also after a
  // template that ended inside a directive.
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += TypeName(args[k]) + "=" + FormatArg(args[k], Spec{});
    }
    out += ")";
  }
  return out;
}

}  // namespace mivo::textfmt
