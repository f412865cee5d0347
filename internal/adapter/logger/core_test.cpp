/*
 * Checks the console and JSON cores, the logger built on them and the error helpers, by logging
 * into in-memory writers and comparing the text. Most of the logger's behaviour is seen through
 * one fixture, where a tee hands an entry to both cores, so a single log call can be checked in
 * both forms. A pinned clock makes the timestamps reproducible. Other tests write to a core
 * directly, redirect the standard output of the process, start a separate probe process to measure
 * memory, or let eight threads share one logger.
 */
#include "internal/adapter/logger/core.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "internal/adapter/logger/testutil_test.hpp"

namespace mivo::logger {

// Logs an error from a function whose name a stack trace can show.
[[gnu::noinline]] void LogErrorFromNamedFunction(logging::Logger& log) {
  // The function sits outside the unnamed namespace, so its demangled name begins with
  // mivo::logger::LogErrorFromNamedFunction, the prefix that the stack trace test compares. Inside
  // it, the name would carry an extra "(anonymous namespace)" part.
  log.Error("from a named function");
  asm volatile("");  // keeps the call from becoming a tail call
}

namespace {

using namespace std::chrono;
using testing::ExampleTime;
using testing::Lines;
using testing::StringWriter;

// The example clock: 2026-12-13 13:05:09.042 UTC, shown one hour east.
Clock ExampleClock(seconds offset = hours(1)) {
  // The offset is captured by value because the clock keeps the lambda after this function has
  // returned. The lambda ignores the time it is asked about, so the zone never shifts.
  return Clock{[] { return ExampleTime(); }, [offset](system_clock::time_point) { return offset; }};
}

// One logger that feeds a console core and a JSON core at the same level, each with its own
// in-memory writer. A third writer takes the reports of failed writes, so a test can tell log
// output from complaints about it.
struct Fixture {
  explicit Fixture(bool color = false, Level level = Level::kDebug) {
    LoggerOptions options;
    options.clock = ExampleClock();
    options.error_output = errors;
    console_core = NewConsoleCore(level, console, color);
    log = NewStructuredLogger(NewTee({console_core, NewJsonCore(level, json)}), options);
  }
  // Default member initialisers run before the constructor body, so the three writers exist by the
  // time the body hands them out. Shared ownership lets a test still read them, or make them fail,
  // afterwards.
  std::shared_ptr<StringWriter> console = std::make_shared<StringWriter>();
  std::shared_ptr<StringWriter> json = std::make_shared<StringWriter>();
  std::shared_ptr<StringWriter> errors = std::make_shared<StringWriter>();
  CorePtr console_core;
  logging::LoggerPtr log;
};

TEST(ConsoleCore, ReproducesTheDocumentedLine) {
  Fixture f;
  f.log->Named("app")
      ->Named("clipboard")
      ->Debug("Writing to the clipboard", logging::Int("length", 12));
  // The pinned 13:05:09.042 UTC plus one hour prints as 14:05:09.042+01:00, and the two names join
  // with a dot. The message holds blanks but gets no quotes; those are for field values.
  EXPECT_EQ(
      f.console->Text(),
      "2026-12-13 14:05:09.042+01:00 DEBUG app.clipboard: Writing to the clipboard length=12\n");
}

TEST(ConsoleCore, ColoursEachPartOnATerminal) {
  Fixture f(/*color=*/true);
  f.log->Named("app")->Info("Started", logging::String("mode", "hints"));
  f.log->Named("app")->Warn("Careful");
  f.log->Named("app")->Debug("Detail");
  const auto lines = Lines(f.console->Text());
  ASSERT_EQ(lines.size(), 3u);
  // The time and the key with its equals sign are dim, the name with its colon is bold, and the
  // value stays plain. The padding blank of INFO lies inside the green escape, so the columns line
  // up as they do without colour.
  EXPECT_EQ(lines[0],
            "\33[2m2026-12-13 14:05:09.042+01:00\33[0m \33[32m INFO\33[0m \33[1mapp:\33[0m Started "
            "\33[2mmode=\33[0mhints");
  // Only the level part matters here: 33 is yellow for a warning, 34 is blue for debug.
  EXPECT_NE(lines[1].find("\33[33m WARN\33[0m"), std::string::npos);
  EXPECT_NE(lines[2].find("\33[34mDEBUG\33[0m"), std::string::npos);
}

TEST(ConsoleCore, ErrorLinesCarryADimmedStackTrace) {
  Fixture f(/*color=*/true);
  f.log->Error("Broke", logging::Err(derrors::New(derrors::kInternal, "boom")));
  const std::string text = f.console->Text();
  EXPECT_NE(text.find("\33[1m\33[31mERROR\33[0m"), std::string::npos);
  // One record: the entry line, then the trace in dim.
  ASSERT_EQ(f.console->Writes().size(), 1u);
  // Everything after the first line break is the trace. It opens with the dim escape, which is
  // four bytes long, and the reset comes before the last line break.
  const auto first_break = text.find('\n');
  EXPECT_EQ(text.substr(first_break + 1, 4), "\33[2m");
  EXPECT_TRUE(text.ends_with("\33[0m\n"));
  // A frame takes two lines, function and then module, so an entry line with at least one frame
  // gives three or more.
  EXPECT_GT(Lines(text).size(), 2u);
}

TEST(ConsoleCore, LinesStayOneLineAndFieldsKeepTheirOrder) {
  Fixture f;
  auto scoped = f.log->Named("app")->With({logging::String("trace", "t1")});
  scoped->Info("first\nsecond", logging::String("title", "two words"), logging::String("empty", ""),
               logging::String("expr", "a=b"), logging::Int("n", 7));
  // The line break in the message is escaped, which keeps the record on one line. Fields bound by
  // With come before those of the call, and a value is quoted when it is empty or holds a blank or
  // an equals sign.
  EXPECT_EQ(f.console->Text(),
            "2026-12-13 14:05:09.042+01:00  INFO app: first\\nsecond trace=t1 title=\"two words\" "
            "empty=\"\" expr=\"a=b\" n=7\n");
}

TEST(ConsoleCore, CallerStandsInForAMissingName) {
  Fixture f;
  // The message carries this location, so the expected number is the line of this statement and
  // not that of the Info call below.
  const auto where = std::source_location::current();
  const auto line = where.line();
  f.log->Info(logging::Message("anonymous", where));
  EXPECT_EQ(f.console->Text(), "2026-12-13 14:05:09.042+01:00  INFO logger/core_test.cpp:" +
                                   std::to_string(line) + ": anonymous\n");
}

TEST(ConsoleCore, LevelNamesAreRightAligned) {
  // Names are padded on the left to five columns: INFO and WARN get one blank, while DPANIC has
  // six letters and runs over by one.
  const std::pair<Level, const char*> cases[] = {
      {Level::kDebug, "DEBUG"}, {Level::kInfo, " INFO"},    {Level::kWarn, " WARN"},
      {Level::kError, "ERROR"}, {Level::kDPanic, "DPANIC"}, {Level::kFatal, "FATAL"},
  };
  for (const auto& [level, shown] : cases) {
    auto out = std::make_shared<StringWriter>();
    // The record goes straight to the core, past the logger and its clock. With the offset left at
    // its default the time prints as UTC with a Z, and with neither name nor caller set the
    // message follows the level directly.
    EntryRecord entry;
    entry.level = level;
    entry.time = ExampleTime();
    entry.message = "m";
    ASSERT_TRUE(NewConsoleCore(Level::kDebug, out, false)->Write(entry, {}));
    EXPECT_EQ(out->Text(), "2026-12-13 13:05:09.042Z " + std::string(shown) + " m\n");
  }
}

TEST(ConsoleCore, EntriesAboveErrorAreFlushedAtOnce) {
  // Drops the text and counts the flushes, so the test sees only whether a write went on to call
  // Sync.
  struct CountingWriter : Writer {
    derrors::Status Write(std::string_view) override { return {}; }
    derrors::Status Sync() override {
      ++syncs;
      return {};
    }
    int syncs = 0;
  };
  auto out = std::make_shared<CountingWriter>();
  auto core = NewConsoleCore(Level::kDebug, out, false);
  EntryRecord entry;
  for (Level level : {Level::kDebug, Level::kError, Level::kDPanic, Level::kFatal}) {
    entry.level = level;
    ASSERT_TRUE(core->Write(entry, {}));
  }
  // Debug and error leave the count alone, DPanic and fatal add one each. The limit is therefore
  // strictly above error.
  EXPECT_EQ(out->syncs, 2);
}

TEST(Logger, LevelsBelowTheThresholdCostOnlyTheCheck) {
  Fixture f(false, Level::kWarn);
  EXPECT_FALSE(f.log->Enabled(logging::Level::kInfo));
  EXPECT_TRUE(f.log->Enabled(logging::Level::kWarn));
  f.log->Debug("no");
  f.log->Info("no");
  f.log->Warn("yes");
  f.log->Error("yes");
  // JSON is counted in lines, the console in writes: the error entry spreads over several console
  // lines because of its stack trace, while in JSON the line breaks of the trace are escaped.
  EXPECT_EQ(Lines(f.json->Text()).size(), 2u);
  EXPECT_EQ(f.console->Writes().size(), 2u);
}

TEST(Logger, ParseLevelIsExactAndDefaultsToInfo) {
  // Case counts: "Debug" gives info, not debug. "fatal" falls back to info as well, although a
  // level of that name exists.
  const std::pair<const char*, Level> cases[] = {
      {"debug", Level::kDebug}, {"info", Level::kInfo},  {"warn", Level::kWarn},
      {"error", Level::kError}, {"Info", Level::kInfo},  {"WARNING", Level::kInfo},
      {"", Level::kInfo},       {"Debug", Level::kInfo}, {"fatal", Level::kInfo},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(ParseLevel(text), level) << text;
}

TEST(JsonCore, ReproducesTheDocumentedRecord) {
  Fixture f;
  const auto where = std::source_location::current();
  const auto line = where.line();
  f.log->Named("app")
      ->Named("clipboard")
      ->Debug(logging::Message("Writing to the clipboard", where), logging::Int("length", 12));
  // Compared with the console line, the time has a T and no colon in its offset, and the caller is
  // present even though the logger has a name.
  EXPECT_EQ(
      f.json->Text(),
      "{\"level\":\"DEBUG\",\"ts\":\"2026-12-13T14:05:09.042+0100\",\"logger\":\"app.clipboard\","
      "\"caller\":\"logger/core_test.cpp:" +
          std::to_string(line) + "\",\"msg\":\"Writing to the clipboard\",\"length\":12}\n");
}

TEST(JsonCore, KeysComeInOrderWithTypedValues) {
  Fixture f;
  f.log->With({logging::String("trace", "t1")})
      ->Error("Failed \"badly\"\n", logging::Duration("took", milliseconds(1500)),
              logging::Strings("tags", {"a", "b"}), logging::Bool("ok", false),
              logging::Uint("n", 3), logging::Float("ratio", 0.25),
              logging::Err(derrors::New(derrors::kInternal, "boom")));
  // The ordered type keeps the keys as they stood in the text. The plain json type sorts them, and
  // the comparison below would then say nothing about the order written.
  const auto record = nlohmann::ordered_json::parse(f.json->Text());
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // No name: the "logger" key is left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "ts", "caller", "msg", "trace", "took", "tags",
                                            "ok", "n", "ratio", "error", "stacktrace"}));
  EXPECT_EQ(record["level"], "ERROR");
  // Parsing undoes the escapes, so the quotes and the line break must come back exactly as they
  // were logged.
  EXPECT_EQ(record["msg"], "Failed \"badly\"\n");
  // A duration is a number of seconds in JSON: 1500 ms gives 1.5.
  EXPECT_EQ(record["took"], 1.5);
  EXPECT_EQ(record["tags"], nlohmann::json::array({"a", "b"}));
  EXPECT_EQ(record["ok"], false);
  EXPECT_EQ(record["n"], 3);
  EXPECT_EQ(record["ratio"], 0.25);
  EXPECT_EQ(record["error"], "[INTERNAL] boom");
  EXPECT_FALSE(record["stacktrace"].get<std::string>().empty());
}

TEST(JsonCore, StackTraceStartsAtTheCallerOfTheLogger) {
  Fixture f;
  LogErrorFromNamedFunction(*f.log);
  const std::string trace = nlohmann::json::parse(f.json->Text())["stacktrace"];
  // The frames of the logging code come off the top, which leaves the helper as the first
  // function. The open parenthesis shows that the name was demangled, parameter list included.
  EXPECT_TRUE(trace.starts_with("mivo::logger::LogErrorFromNamedFunction(")) << trace;
  EXPECT_NE(trace.find("\n\t"), std::string::npos);
}

TEST(JsonCore, OnlyErrorAndAboveCarryAStackTrace) {
  Fixture f;
  f.log->Warn("w");
  f.log->Error("e");
  const auto lines = Lines(f.json->Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(nlohmann::json::parse(lines[0]).contains("stacktrace"));
  EXPECT_TRUE(nlohmann::json::parse(lines[1]).contains("stacktrace"));
}

// How much a fresh process grew while `errors` of 32 threads released
// together logged at error (the others at warn), in kB.
long GrowthOfAFreshProcess(int errors) {
  // A separate process is needed because the symbol tables stay in memory once read: here an
  // earlier test's trace could already have loaded them, and the growth would not show.
  const std::string command = std::string(MIVO_LOGGER_STACK_PROBE) + " 32 " + std::to_string(errors);
  FILE* probe = ::popen(command.c_str(), "r");
  if (probe == nullptr) return -1;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, probe) != nullptr;
  // Closing comes before the checks, so the pipe is released whether or not a line arrived. pclose
  // also waits for the probe and returns its exit status.
  const int status = ::pclose(probe);
  long kb = -1;
  // The figure counts only if a line was read, the probe exited with zero and one number was
  // converted. Otherwise -1 tells the caller that nothing was measured.
  if (!got || status != 0 || std::sscanf(line, "grew_kb=%ld", &kb) != 1) return -1;
  return kb;
}

// The symbol tables that name the functions of a trace are read once per
// process, however many threads need them at the same moment.
TEST(StackTrace, ThreadsTracingTogetherReadTheSymbolTablesOnce) {
  // Both runs start 32 threads, so the cost of the threads themselves cancels out and only the
  // number of traces differs. The allowance below is 2048 kB for 31 more traces, about 66 kB each,
  // far less than another copy of the tables.
  const long one = GrowthOfAFreshProcess(1);
  const long all = GrowthOfAFreshProcess(32);
  // A failed probe has to stop the test here: two results of -1 would pass the comparison below,
  // as -1 is less than 2047.
  ASSERT_GE(one, 0);
  ASSERT_GE(all, 0);
  // What the other 31 traces add beyond the first is their own few pages.
  EXPECT_LE(all, one + 2048) << "one thread tracing grew the process by " << one << " kB";
}

TEST(Logger, AFailedWriteIsReportedAndTheOtherCoreStillWrites) {
  Fixture f;
  f.console->FailWrites();
  f.log->Info("still logged");
  EXPECT_EQ(nlohmann::json::parse(f.json->Text())["msg"], "still logged");
  // The report gives the time in UTC with a Z, although the clock has an offset of one hour that
  // the log lines do use.
  EXPECT_EQ(f.errors->Text(), "2026-12-13 13:05:09.042Z write error: disk on fire\n");
}

TEST(Logger, NamedAndWithDeriveIndependentChildren) {
  Fixture f;
  auto app = f.log->Named("app");
  // Both children come from the same parent. If With changed its receiver or shared one list of
  // fields, the line of b would show a=1 as well.
  auto a = app->With({logging::Int("a", 1)});
  auto b = app->With({logging::Int("b", 2)});
  EXPECT_EQ(app->Name(), "app");
  // An empty name adds nothing, not even a dot.
  EXPECT_EQ(app->Named("")->Name(), "app");
  EXPECT_EQ(a->Named("x")->Name(), "app.x");
  a->Named("x")->Info("m");
  b->Info("m");
  const auto lines = Lines(f.console->Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("app.x: m a=1"));
  EXPECT_TRUE(lines[1].ends_with("app: m b=2"));
}

TEST(Logger, SyncReportsRealFailuresOnly) {
  auto broken = std::make_shared<StringWriter>();
  broken->FailSync();
  auto log = NewStructuredLogger(NewConsoleCore(Level::kInfo, broken, false));
  auto status = log->Sync();
  // This writer is not a standard stream, so its failure reaches the caller with its text
  // unchanged.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "sync broken");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // On Linux, fsync on a pipe fails with EINVAL, and the logger has to swallow that for standard
    // output. The inner block ends the life of the redirection before both ends of the pipe are
    // closed.
    testing::RedirectFd redirect(STDOUT_FILENO, fds[1]);
    auto to_pipe = NewStructuredLogger(NewConsoleCore(Level::kInfo, FileWriter::Stdout(), false));
    EXPECT_TRUE(to_pipe->Sync());
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(SyncFilter, DropsOnlyHarmlessFailuresOfStandardStreams) {
  testing::TempDir dir;
  const int file = ::open((dir / "out").c_str(), O_CREAT | O_WRONLY, 0600);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Builds what the filter looks at: the error, and beside it the operation, path and errno it
  // came from.
  auto failure = [](std::string op, std::string path, int errnum) {
    PathError err{std::move(op), std::move(path), errnum};
    return SyncFailure{err.ToError(), err};
  };
  struct Case {
    SyncFailure failure;
    bool stdout_is_file;
    bool kept;
  };
  // A failure is dropped when the operation is sync, the path is /dev/stdout, the errno is EINVAL,
  // ENOTTY or EBADF, and the stream is no regular file. Each kept row breaks one of these
  // conditions. The last row has a matching text but no path error, so the text alone does not
  // count.
  const Case cases[] = {
      {failure("sync", "/dev/stdout", EINVAL), false, false},
      {failure("sync", "/dev/stdout", ENOTTY), false, false},
      {failure("sync", "/dev/stdout", EBADF), false, false},
      {failure("sync", "/dev/stdout", EINVAL), true, true},  // a regular file should sync
      {failure("sync", "/dev/stdout", EIO), false, true},
      {failure("write", "/dev/stdout", EINVAL), false, true},
      {failure("sync", "/tmp/app.log", EINVAL), false, true},
      {SyncFailure{derrors::Error::Plain("sync /dev/stdout: invalid argument"), std::nullopt},
       false, true},
  };
  for (const auto& c : cases) {
    // The outcome depends on what descriptor 1 really is, so each case points it at the temporary
    // file or at the write end of the pipe before filtering.
    testing::RedirectFd redirect(STDOUT_FILENO, c.stdout_is_file ? file : fds[1]);
    const auto kept = FilterHarmlessSyncFailures({c.failure});
    EXPECT_EQ(!kept.empty(), c.kept) << c.failure.error.Text();
  }
  ::close(file);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(JoinErrors, KeepsEveryTextAndTheFirstCode) {
  EXPECT_FALSE(JoinErrors({}));
  const auto sync = derrors::Wrap(derrors::Error::Plain("sync broken"), derrors::kLoggingFailed,
                                  "failed to sync logger");
  const auto close = derrors::Wrap(derrors::Error::Plain("close app.log: Input/output error"),
                                   derrors::kLoggingFailed, "failed to close log file");
  // A single error comes back as the same error. Only two or more need a joined text, one line for
  // each in the order given.
  EXPECT_TRUE(JoinErrors({sync})->SameAs(sync));
  const auto joined = JoinErrors({sync, close});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Text(),
            "[LOGGING_FAILED] failed to sync logger: sync broken\n"
            "[LOGGING_FAILED] failed to close log file: close app.log: Input/output error");
  EXPECT_TRUE(derrors::IsCode(joined, derrors::kLoggingFailed));
}

TEST(Logger, EightThreadsNeitherLoseNorInterleaveRecords) {
  Fixture f;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  {
    // A jthread joins when it is destroyed, so leaving this block waits for all writers before the
    // output is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The loop goes on changing t while the threads run, so each takes its own copy. The fixture
      // is shared by reference and outlives them.
      threads.emplace_back([&f, t] {
        auto log = f.log->Named("worker")->With({logging::Int("thread", t)});
        for (int i = 0; i < kPerThread; ++i) {
          log->Info("record with a long enough message to make interleaving visible",
                    logging::Int("i", i), logging::String("pad", std::string(64, 'x')));
        }
      });
    }
  }
  // Holds the next number expected from each thread. Threads may mix freely, but the records of
  // one thread must come as 0, 1, 2 and so on; a lost, doubled or swapped record breaks the match.
  std::vector<int> next(kThreads, 0);
  const auto lines = Lines(f.json->Text());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const auto& line : lines) {
    // Two records mixed within a line would not parse. With exceptions off the parser returns a
    // discarded value, so the assertion can show the broken line.
    const auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(record.is_discarded()) << line;
    const int t = record["thread"];
    EXPECT_EQ(record["i"], next[t]++);
  }
  EXPECT_EQ(Lines(f.console->Text()).size(), lines.size());
}

}  // namespace
}  // namespace mivo::logger
