/*
 * Tables of inputs and expected texts for the time, duration, caller, console and JSON helpers,
 * compared byte for byte. The append helpers add to what a string already holds, so each of their
 * results goes into a fresh one. The rows lean towards the edges: zones that change the date, the
 * smallest duration, broken UTF-8 and numbers that JSON cannot express.
 */
#include "internal/adapter/logger/encode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/adapter/logger/testutil_test.hpp"

namespace mivo::logger {
namespace {

using namespace std::chrono;
using testing::ExampleTime;

TEST(EncodeTime, ConsoleAndJsonFormsWithZones) {
  struct Case {
    seconds offset;
    const char* console;
    const char* json;
  };
  // All rows show the same instant, 13:05 UTC: minus 5:30 it is 07:35 on the same day, plus 14:00
  // it is 03:05 on the next. A zero offset prints as Z in both forms.
  const Case cases[] = {
      {hours(1), "2026-12-13 14:05:09.042+01:00", "2026-12-13T14:05:09.042+0100"},
      {seconds(0), "2026-12-13 13:05:09.042Z", "2026-12-13T13:05:09.042Z"},
      {-(hours(5) + minutes(30)), "2026-12-13 07:35:09.042-05:30", "2026-12-13T07:35:09.042-0530"},
      // Crossing midnight and a year boundary.
      {hours(14) - minutes(0), "2026-12-14 03:05:09.042+14:00", "2026-12-14T03:05:09.042+1400"},
  };
  for (const auto& c : cases) {
    std::string console, json;
    AppendConsoleTime(console, ExampleTime(), c.offset);
    AppendJsonTime(json, ExampleTime(), c.offset);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(json, c.json);
  }
  // Sub-millisecond digits are cut, not rounded.
  std::string cut;
  AppendConsoleTime(cut, ExampleTime() + microseconds(999), seconds(0));
  EXPECT_EQ(cut, "2026-12-13 13:05:09.042Z");
  std::string before_epoch;
  // This lies 3599.999 seconds before the epoch, so its count is negative. Cutting the day towards
  // zero would pick 1 January 1970 and leave a negative clock time.
  AppendJsonTime(before_epoch, sys_days(year(1969) / 12 / 31) + hours(23) + milliseconds(1),
                 seconds(0));
  EXPECT_EQ(before_epoch, "1969-12-31T23:00:00.001Z");
  std::string new_year;
  // One hour on top of 23:30 changes day, month and year together, which works only if the offset
  // is added before the date is split.
  AppendConsoleTime(new_year, sys_days(year(2026) / 12 / 31) + hours(23) + minutes(30), hours(1));
  EXPECT_EQ(new_year, "2027-01-01 00:30:00.000+01:00");
}

TEST(EncodeTime, BackupTimestampIsUtcWithHyphens) {
  EXPECT_EQ(BackupTimestamp(ExampleTime()), "2026-12-13T13-05-09.042");
}

TEST(EncodeDuration, ReadsLikePeopleWriteIt) {
  // Decimals lose their trailing zeros, but zero minutes and seconds stay once a larger unit is
  // shown. In the last row the magnitude is 9223372036854775808 ns: the last nine digits are the
  // decimals, and 9223372036 s is 2562047 h, 47 min and 16 s.
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(999), "999ns"},
      {microseconds(1500), "1.5ms"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {milliseconds(100), "100ms"},
      {milliseconds(1500), "1.5s"},
      {seconds(150), "2m30s"},
      {hours(1), "1h0m0s"},
      {hours(26) + milliseconds(5), "26h0m0.005s"},
      {milliseconds(-1500), "-1.5s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(FormatDuration(d), text) << d.count();
}

TEST(EncodeCaller, KeepsDirectoryAndFileName) {
  // The location records its own line, so the expected number follows when the test moves.
  const auto here = std::source_location::current();
  EXPECT_EQ(ShortCaller(here), "logger/encode_test.cpp:" + std::to_string(here.line()));
}

TEST(EncodeConsoleValue, QuotesOnlyWhatWouldBreakTheLine) {
  using logging::Field;
  // Blanks, quotes, equals signs and control characters bring on quotes; the accented letter does
  // not. The largest unsigned value would show as -1 if it passed through a signed type. The list
  // with a blank inside an item gets no outer quotes, because its items carry their own.
  const std::pair<Field, const char*> cases[] = {
      {logging::String("k", "plain"), "plain"},
      {logging::String("k", ""), "\"\""},
      {logging::String("k", "two words"), "\"two words\""},
      {logging::String("k", "a=b"), "\"a=b\""},
      {logging::String("k", "say \"hi\""), "\"say \\\"hi\\\"\""},
      {logging::String("k", "tab\there"), "\"tab\\there\""},
      {logging::String("k", "line\nfeed"), "\"line\\nfeed\""},
      // A control character cannot reach a terminal raw.
      {logging::String("k", "\x1b[2Jx"), "\"\\x1b[2Jx\""},
      {logging::String("k", "caf\xC3\xA9"), "caf\xC3\xA9"},
      {logging::Int("k", 7), "7"},
      {logging::Int("k", -7), "-7"},
      {logging::Uint("k", 18446744073709551615u), "18446744073709551615"},
      {logging::Float("k", 0.5), "0.5"},
      {logging::Float("k", 1e6), "1e+06"},
      {logging::Bool("k", true), "true"},
      {logging::Duration("k", milliseconds(1500)), "1.5s"},
      {logging::Duration("k", milliseconds(100)), "100ms"},
      {logging::Err(derrors::New(derrors::kInternal, "boom")), "\"[INTERNAL] boom\""},
      {logging::Err(std::nullopt), "<nil>"},
      {logging::Strings("k", {"a", "b c"}), "[\"a\",\"b c\"]"},
      {logging::Strings("k", {}), "[]"},
  };
  for (const auto& [field, text] : cases) {
    std::string out;
    AppendConsoleValue(out, field);
    EXPECT_EQ(out, text);
  }
}

TEST(EncodeJson, StringsAreAlwaysValidJson) {
  // The length of 5 keeps the zero byte and the x after it, where a plain literal would end at the
  // zero. Each byte that cannot be decoded gives one replacement: two for a character cut short,
  // three for the surrogate, two for the overlong form.
  const std::pair<std::string, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f", "\"\\u001f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFFz", "\"bad\\ufffdz\""},
      {"cut\xE2\x82", "\"cut\\ufffd\\ufffd\""},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},             // an overlong form
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, json);
  }
}

TEST(EncodeJson, NumbersHaveNoExponentAndNonFiniteBecomeStrings) {
  // The value 1e6 is written out in full here, while the console prints 1e+06. Non-finite values
  // include their quotes, since they are JSON strings.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {1e6, "1000000"},
      {0.0001, "0.0001"},
      {-2.25, "-2.25"},
      {std::nan(""), "\"NaN\""},
      {std::numeric_limits<double>::infinity(), "\"+Inf\""},
      {-std::numeric_limits<double>::infinity(), "\"-Inf\""},
  };
  for (const auto& [value, json] : cases) {
    std::string out;
    AppendJsonFloat(out, value);
    EXPECT_EQ(out, json);
  }
  std::string duration;
  // The field holds 1500000000 ns, and dividing by 1e9 gives 1.5, a bare number without a unit.
  AppendJsonValue(duration, logging::Duration("d", milliseconds(1500)));
  EXPECT_EQ(duration, "1.5");
}

}  // namespace
}  // namespace mivo::logger
