/*
 * Turns times, durations, callers, field values and stacks into the text of console lines, JSON
 * records and backup file names. The append functions extend a string owned by the caller, so a
 * record can grow in one buffer. Times share one path: they are split into calendar parts with the
 * offset applied, then printed with the separators of each form. Values branch on the kind of the
 * field, and the console borrows the JSON form for lists. Stack traces rely on the only state kept
 * between calls, symbol tables loaded at first need.
 */
#include "internal/adapter/logger/encode.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::logger {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Fills up with zeros but never cuts: at width 2, 7 gives 07 and 123 stays 123. The sign does not
// count towards the width, so -5 gives -05.
void AppendPadded(std::string& out, long long value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  // A 64-bit value has at most 19 digits, so the conversion cannot run out of room and its error
  // code can be ignored.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  for (auto len = end - buf; len < width; ++len) out += '0';
  out.append(buf, end);
}

// A moment split into calendar and clock parts, with the zone offset already added.
struct Civil {
  int year;
  unsigned month, day;
  long long hours, minutes, secs, millis;
};

Civil ToCivil(system_clock::time_point t, seconds offset) {
  // floor rounds towards the past even before 1970: one microsecond before the epoch becomes
  // 23:59:59.999 of the previous day, where truncation would give midnight of the wrong date. The
  // offset is added before the day is cut, so 23:30 UTC at +01:00 lands on the next date.
  const auto local = std::chrono::floor<milliseconds>(t) + offset;
  const auto day = std::chrono::floor<days>(local);
  const std::chrono::year_month_day ymd{std::chrono::sys_days(day)};
  // local is never earlier than the start of its own day, so no clock part is negative.
  const std::chrono::hh_mm_ss hms{local - day};
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               hms.hours().count(),
               hms.minutes().count(),
               hms.seconds().count(),
               hms.subseconds().count()};
}

// date, separator, hh:mm:ss.mmm (time_sep between the clock parts).
void AppendCivil(std::string& out, const Civil& c, char date_sep, char time_sep) {
  // The hyphens within the date are fixed; date_sep stands between the date and the clock.
  AppendPadded(out, c.year, 4);
  out += '-';
  AppendPadded(out, c.month, 2);
  out += '-';
  AppendPadded(out, c.day, 2);
  out += date_sep;
  AppendPadded(out, c.hours, 2);
  out += time_sep;
  AppendPadded(out, c.minutes, 2);
  out += time_sep;
  AppendPadded(out, c.secs, 2);
  out += '.';
  AppendPadded(out, c.millis, 3);
}

void AppendOffset(std::string& out, seconds offset, bool colon) {
  if (offset.count() == 0) {
    out += 'Z';
    return;
  }
  // For -19800 seconds the minus is written first and the rest uses the magnitude: 19800 / 3600 =
  // 5 and (19800 / 60) % 60 = 30, giving -05:30. Odd seconds of an offset are not shown.
  long long total = offset.count();
  out += total < 0 ? '-' : '+';
  if (total < 0) total = -total;
  AppendPadded(out, total / 3600, 2);
  if (colon) out += ':';
  AppendPadded(out, (total / 60) % 60, 2);
}

void AppendRawJsonFloat(std::string& out, double value) {
  // Without a precision, to_chars writes the shortest digits that read back as the same double.
  // Without an exponent the largest double takes 309 digits and the smallest positive one 326
  // characters, so there is room for either with a sign.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += textfmt::FormatFloat(value);
    return;
  }
  out.append(buf, end);
}

void AppendConsoleText(std::string& out, std::string_view text) {
  if (NeedsConsoleQuotes(text)) {
    out += textfmt::Quote(text);
  } else {
    out += text;
  }
}

}  // namespace

void AppendConsoleTime(std::string& out, system_clock::time_point t, seconds offset) {
  AppendCivil(out, ToCivil(t, offset), ' ', ':');
  AppendOffset(out, offset, /*colon=*/true);
}

void AppendJsonTime(std::string& out, system_clock::time_point t, seconds offset) {
  AppendCivil(out, ToCivil(t, offset), 'T', ':');
  AppendOffset(out, offset, /*colon=*/false);
}

std::string BackupTimestamp(system_clock::time_point t) {
  std::string out;
  // With a zero offset, no zone mark and fixed widths, the names of four-digit years sort by time
  // as plain text.
  AppendCivil(out, ToCivil(t, seconds(0)), 'T', '-');
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  // Built from the right, like the digits of a number.
  std::string rev;
  const bool neg = d.count() < 0;
  // Negating as unsigned also covers the smallest 64-bit value, whose magnitude has no signed
  // counterpart.
  std::uint64_t u =
      neg ? 0 - static_cast<std::uint64_t>(d.count()) : static_cast<std::uint64_t>(d.count());
  // Writes the lowest prec digits of v as decimals without trailing zeros and returns what is
  // left. For 1500 and prec 3 it skips two zeros, writes 5 and the dot, and returns 1. If all the
  // digits are zero, the dot is left out too.
  auto frac = [&rev](std::uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const auto digit = static_cast<char>(v % 10);
      print = print || digit != 0;
      if (print) rev += static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) rev += '.';
    return v;
  };
  auto integer = [&rev](std::uint64_t v) {
    // The body runs at least once so that a zero still prints a digit, as in 1h0m0s.
    do {
      rev += static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
  };
  constexpr std::uint64_t kSecond = 1'000'000'000;
  // Below one second the unit is chosen so that the whole part is at least 1, and prec is the
  // number of digits below that unit.
  if (u < kSecond) {
    if (u == 0) return "0s";
    int prec;
    if (u < 1000) {
      rev += "sn";
      prec = 0;
    } else if (u < 1'000'000) {
      rev += "s\xB5\xC2";  // "µs" reversed byte by byte
      prec = 3;
    } else {
      rev += "sm";
      prec = 6;
    }
    integer(frac(u, prec));
  } else {
    rev += 's';
    // For 150 s, frac strips nine zeros and leaves 150. 150 % 60 writes 30 before the s, and 150 /
    // 60 = 2 goes before the m, giving 2m30s after the reversal. Hours are the largest unit, so
    // they can pass 24.
    u = frac(u, 9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        rev += 'h';
        integer(u);
      }
    }
  }
  if (neg) rev += '-';
  return std::string(rev.rbegin(), rev.rend());
}

std::string ShortCaller(const std::source_location& where) {
  std::string_view file = where.file_name();
  auto last = file.rfind('/');
  // For a/logger/core.cpp the cut falls after the slash before logger. A path with fewer than two
  // slashes stays whole. The test for last > 0 keeps last - 1 from wrapping round, which would
  // find the same leading slash again.
  if (last != std::string_view::npos && last > 0) {
    auto prev = file.rfind('/', last - 1);
    if (prev != std::string_view::npos) file.remove_prefix(prev + 1);
  }
  std::string out(file);
  out += ':';
  out += std::to_string(where.line());
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Bytes that need no escape are copied as one run.
    std::size_t run = i;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    // Valid characters are copied as they are, and an invalid one becomes the replacement escape.
    // The index moves by the decoded size, so reading resumes right after a bad byte.
    if (c >= 0x80) {
      const sorn::unicode::Decoded d = sorn::unicode::DecodeRune(text.substr(i));
      if (sorn::unicode::IsInvalid(d)) {
        out += "\\ufffd";
      } else {
        out.append(text.substr(i, static_cast<std::size_t>(d.size)));
      }
      i += static_cast<std::size_t>(d.size);
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void AppendJsonFloat(std::string& out, double value) {
  // JSON has no number for these values, and a bare NaN would make the whole record unreadable to
  // a parser.
  if (std::isnan(value)) {
    out += "\"NaN\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    AppendRawJsonFloat(out, value);
  }
}

void AppendJsonValue(std::string& out, const logging::Field& field) {
  using Kind = logging::Field::Kind;
  switch (field.kind) {
    case Kind::kString:
    case Kind::kError:
      AppendJsonString(out, field.str);
      return;
    case Kind::kInt:
      out += std::to_string(field.int_value);
      return;
    case Kind::kUint:
      out += std::to_string(field.uint_value);
      return;
    case Kind::kFloat:
      AppendJsonFloat(out, field.float_value);
      return;
    case Kind::kBool:
      out += field.bool_value ? "true" : "false";
      return;
    case Kind::kDuration:
      // A duration field holds its nanoseconds in int_value.
      AppendJsonFloat(out, static_cast<double>(field.int_value) / 1e9);
      return;
    case Kind::kStrings: {
      out += '[';
      for (std::size_t i = 0; i < field.strings.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, field.strings[i]);
      }
      out += ']';
      return;
    }
  }
  // Each case above returns, so this is reached only by a kind outside the list; null keeps the
  // record valid JSON.
  out += "null";
}

bool NeedsConsoleQuotes(std::string_view text) {
  if (text.empty()) return true;
  for (const char ch : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the test
    // for less than 0x20 and force quotes around ordinary UTF-8 text.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '"' || c == '=' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void AppendConsoleValue(std::string& out, const logging::Field& field) {
  using Kind = logging::Field::Kind;
  switch (field.kind) {
    case Kind::kString:
    case Kind::kError:
      AppendConsoleText(out, field.str);
      return;
    case Kind::kDuration:
      AppendConsoleText(out, FormatDuration(std::chrono::nanoseconds(field.int_value)));
      return;
    case Kind::kStrings:
      // The JSON form already quotes its items, so it skips the console check, which would wrap
      // the list in quotes and escape the inner ones.
      AppendJsonValue(out, field);
      return;
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
    case Kind::kBool:
      // This text can differ from the JSON form: the double 1e6 reads 1e+06 here and 1000000
      // there.
      AppendConsoleText(out, field.ValueText());
      return;
  }
}

namespace {

void IgnoreSymbolError(void*, const char*, int) {}

// Function names come from the symbol tables of the program and its shared
// libraries, read on the first trace. The program exports no symbols (that
// would slow every start of the command line), so the dynamic loader's
// tables cannot name its functions.
//
// The tables are read once per process and kept. The library reads them on
// its first lookup, and threads that make their first lookup at the same
// moment each read them again and keep their copy (tens of MB each), so the
// first lookup is made here, while the static is being initialised: threads
// that arrive meanwhile wait for it, and every later lookup only reads.
backtrace_state* SymbolTables() {
  static backtrace_state* const state = [] {
    backtrace_state* made = backtrace_create_state(nullptr, /*threaded=*/1, IgnoreSymbolError, nullptr);
    if (made != nullptr) {
      backtrace_syminfo(
          made, reinterpret_cast<std::uintptr_t>(&IgnoreSymbolError),
          [](void*, std::uintptr_t, const char*, std::uintptr_t, std::uintptr_t) {}, IgnoreSymbolError,
          nullptr);
    }
    // If the state could not be created, null is kept for the life of the process, and SymbolName
    // then answers null.
    return made;
  }();
  return state;
}

const char* SymbolName(std::uintptr_t pc) {
  backtrace_state* state = SymbolTables();
  if (state == nullptr) return nullptr;
  // The callback fills this through the data pointer while the lookup call is still running. It
  // stays null when no symbol covers the address.
  const char* name = nullptr;
  backtrace_syminfo(
      state, pc,
      [](void* data, std::uintptr_t, const char* symname, std::uintptr_t, std::uintptr_t) {
        *static_cast<const char**>(data) = symname;
      },
      IgnoreSymbolError, &name);
  return name;
}

}  // namespace

std::string CaptureStack(int skip) {
  struct Frame {
    std::string function = "??";
    std::string module = "??";
    std::uintptr_t offset = 0;
  };
  void* addresses[64];
  const int n = ::backtrace(addresses, 64);
  std::vector<Frame> frames;
  // Frame 0 is this function itself, hence the extra one. The loop may move the start further
  // down, past logger frames among the first 12.
  int first = skip + 1;
  for (int i = 0; i < n; ++i) {
    Frame frame;
    frame.offset = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    if (::dladdr(addresses[i], &info) != 0) {
      if (info.dli_fname != nullptr) frame.module = info.dli_fname;
      // Relative to the load address the offset is the same in each run, while the absolute
      // address changes when the module is loaded elsewhere.
      frame.offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      // A return address may lie past the end of its caller (after a call
      // that never returns): the byte before it is inside the call.
      const char* symbol =
          info.dli_sname != nullptr ? info.dli_sname : SymbolName(reinterpret_cast<std::uintptr_t>(addresses[i]) - 1);
      if (symbol != nullptr) {
        int status = 0;
        // The demangled name is allocated with malloc, so it is copied into the frame and then
        // freed. For a plain C name such as main demangling fails, the raw symbol is used, and
        // free accepts the null.
        char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
        frame.function = status == 0 && demangled != nullptr ? demangled : symbol;
        std::free(demangled);
      }
    }
    // The logging seam's own frames say nothing about where the entry came
    // from: the trace starts below the last of them near the top.
    if (i < 12 && frame.function.find("mivo::logging::Logger::") != std::string::npos)
      first = i + 1;
    // An address that could not be resolved gets a frame too, so index i means the same in frames
    // and in addresses.
    frames.push_back(std::move(frame));
  }
  std::string out;
  // When the start lies beyond the last frame, the loop does not run and the trace is empty.
  for (int i = first; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += frames[static_cast<std::size_t>(i)].function;
    out += "\n\t";
    out += frames[static_cast<std::size_t>(i)].module;
    out += textfmt::Sprintf("+0x%x",
                            static_cast<std::uint64_t>(frames[static_cast<std::size_t>(i)].offset));
  }
  return out;
}

}  // namespace mivo::logger
