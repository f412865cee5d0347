/*
 * Drives the process-wide logger through its public functions, with a string writer, a pipe or a
 * pseudo-terminal as the console and a temporary directory as HOME. The tests cover the fallback
 * logger, level texts, default paths, failed and repeated Init, wrapped sync errors, colour, and
 * rotation under several threads. Because the logger is shared by the whole process, the fixture
 * closes it before and after each test.
 */
#include "internal/adapter/logger/logger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "internal/adapter/logger/testutil_test.hpp"

namespace mivo::logger {
namespace {

using testing::Lines;
using testing::ListDir;
using testing::ModeOf;
using testing::ReadFile;
using testing::StringWriter;
using testing::TempDir;

// Each test starts and ends without a process-wide logger, with HOME in a
// fresh directory.
class GlobalLogger : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a logger left by earlier code in the process; otherwise the fallback test would not
    // start from nothing.
    ASSERT_TRUE(Close());
    // Copied into a string, since the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(Close());
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  Settings ConsoleOnly(std::string level = "info") {
    Settings s;
    s.level = std::move(level);
    s.console = console_;
    return s;
  }

  TempDir home_;
  std::optional<std::string> saved_home_;
  // Shared with the Settings, so a test can read what was written, or make flushing fail, while
  // the logger holds the same writer.
  std::shared_ptr<StringWriter> console_ = std::make_shared<StringWriter>();
};

// Loggers are told apart by pointer. The local fallback keeps the first one alive, so a new logger
// cannot happen to get the same address and pass for the old one.
TEST_F(GlobalLogger, GetBeforeInitGivesAWorkingFallbackThatInitReplaces) {
  auto fallback = Get();
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->Enabled(logging::Level::kDebug));
  EXPECT_EQ(Get(), fallback);  // kept, not rebuilt

  ASSERT_TRUE(Init(ConsoleOnly()));
  EXPECT_NE(Get(), fallback);
  Get()->Named("app")->Info("hello");
  EXPECT_NE(console_->Text().find(" INFO app: hello"), std::string::npos);

  ASSERT_TRUE(Close());
  auto again = Get();
  EXPECT_NE(again, fallback);
  EXPECT_TRUE(again->Enabled(logging::Level::kDebug));
}

TEST_F(GlobalLogger, LevelTextsChooseTheThreshold) {
  // Only exact lower-case names count: "WARNING" falls back to info rather than warn, and so does
  // the empty text.
  const std::pair<const char*, logging::Level> cases[] = {
      {"debug", logging::Level::kDebug}, {"info", logging::Level::kInfo},
      {"warn", logging::Level::kWarn},   {"error", logging::Level::kError},
      {"Info", logging::Level::kInfo},   {"WARNING", logging::Level::kInfo},
      {"", logging::Level::kInfo},
  };
  for (const auto& [text, lowest] : cases) {
    ASSERT_TRUE(Init(ConsoleOnly(text)));
    auto log = Get();
    EXPECT_TRUE(log->Enabled(lowest)) << text;
    if (lowest != logging::Level::kDebug) {
      // One less is the next lower level, so for "warn" this asks that info be off. Debug is left
      // out as the lowest one tested.
      EXPECT_FALSE(log->Enabled(static_cast<logging::Level>(static_cast<int>(lowest) - 1))) << text;
    }
  }
}

TEST_F(GlobalLogger, FileLoggingDefaultsToAppLogUnderTheHomeDirectory) {
  Settings s = ConsoleOnly();
  s.disable_file_logging = false;
  ASSERT_TRUE(Init(s));
  const std::string dir = home_.path() + "/Library/Logs/mivo";
  // The usual umask 022 takes no bits from 0750, so the mode reads back as it was asked for.
  EXPECT_EQ(ModeOf(dir), 0750u);
  EXPECT_EQ(*DefaultLogDir(), dir);
  EXPECT_EQ(*DefaultLogFilePath(), dir + "/app.log");

  Get()->Named("app")->Warn("Disk nearly full", logging::Int("free_mb", 12));
  ASSERT_TRUE(Sync());
  // The whole file is parsed as one JSON value; a second record after the first would make the
  // parse throw.
  const auto record = nlohmann::json::parse(ReadFile(dir + "/app.log"));
  EXPECT_EQ(record["level"], "WARN");
  EXPECT_EQ(record["logger"], "app");
  EXPECT_EQ(record["msg"], "Disk nearly full");
  EXPECT_EQ(record["free_mb"], 12);
  EXPECT_EQ(ModeOf(dir + "/app.log"), 0600u);
  // The console got the same entry.
  EXPECT_NE(console_->Text().find(" WARN app: Disk nearly full free_mb=12"), std::string::npos);
}

TEST_F(GlobalLogger, InitFailuresKeepThePreviousLogger) {
  ASSERT_TRUE(Init(ConsoleOnly()));
  auto before = Get();

  // With no log_file set, Init has to ask for the default path, which needs HOME. The console core
  // has been built by then, but nothing is installed.
  Settings no_home = ConsoleOnly();
  no_home.disable_file_logging = false;
  ::unsetenv("HOME");
  auto status = Init(no_home);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "[LOGGING_FAILED] failed to determine default log file path: $HOME is not defined");
  EXPECT_EQ(Get(), before);
  EXPECT_FALSE(DefaultLogDir());

  // A plain file stands where a directory is needed: mkdir on "file" reports that it exists, stat
  // shows it is no directory, and MakeDirs stops before "logs".
  testing::WriteFile(home_ / "file", "");
  Settings blocked = ConsoleOnly();
  blocked.disable_file_logging = false;
  blocked.log_file = home_ / "file/logs/app.log";
  status = Init(blocked);
  ASSERT_FALSE(status);
  EXPECT_TRUE(derrors::IsCode(status.error(), derrors::kLoggingFailed));
  EXPECT_EQ(status.error().Message(), "failed to create log directory");
  EXPECT_EQ(Get(), before);
}

// One line in each file shows both that the first record was kept and that the second did not also
// reach the old file.
TEST_F(GlobalLogger, InitAgainClosesThePreviousFile) {
  Settings first = ConsoleOnly();
  first.disable_file_logging = false;
  first.log_file = home_ / "one/app.log";
  ASSERT_TRUE(Init(first));
  Get()->Info("to one");

  Settings second = first;
  second.log_file = home_ / "two/app.log";
  ASSERT_TRUE(Init(second));
  Get()->Info("to two");
  ASSERT_TRUE(Close());
  EXPECT_EQ(Lines(ReadFile(home_ / "one/app.log")).size(), 1u);
  EXPECT_EQ(Lines(ReadFile(home_ / "two/app.log")).size(), 1u);
}

TEST_F(GlobalLogger, SyncAndCloseWrapRealFailures) {
  console_->FailSync();
  ASSERT_TRUE(Init(ConsoleOnly()));
  // Sync leaves the logger in place, so Close flushes it once more and meets the same error. Close
  // drops the logger all the same, which is why the second Close succeeds.
  auto status = Sync();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "[LOGGING_FAILED] failed to sync logger: sync broken");
  status = Close();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "[LOGGING_FAILED] failed to sync logger: sync broken");
  EXPECT_TRUE(Close());  // nothing left to close
  EXPECT_TRUE(Sync());
}

// Console lines to standard output: plain on a pipe, coloured on a terminal,
// and flushing a terminal is not an error.
TEST_F(GlobalLogger, StandardOutputIsColouredOnlyOnATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The redirect lasts for this block only. The write end is closed after it, so that the read
    // below meets end of file instead of blocking if nothing was written.
    testing::RedirectFd redirect(STDOUT_FILENO, fds[1]);
    ASSERT_TRUE(Init("info", "", true, 10, 5, 30));
    Get()->Named("app")->Info("to a pipe", logging::String("k", "v"));
    EXPECT_TRUE(Sync());
    ASSERT_TRUE(Close());
  }
  ::close(fds[1]);
  char buf[512];
  const auto n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  const std::string piped(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_NE(piped.find(" INFO app: to a pipe k=v\n"), std::string::npos);
  EXPECT_EQ(piped.find('\33'), std::string::npos);

  // A pseudo-terminal makes standard output a real terminal to the logger. O_NOCTTY keeps it from
  // becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  {
    testing::RedirectFd redirect(STDOUT_FILENO, tty);
    ASSERT_TRUE(Init("info", "", true, 10, 5, 30));
    Get()->Named("app")->Info("to a terminal");
    EXPECT_TRUE(Sync());
    EXPECT_TRUE(Close());
  }
  pollfd ready{master, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);  // guards against a hang, not a timing check
  const auto m = ::read(master, buf, sizeof buf);
  const std::string shown(buf, m > 0 ? static_cast<std::size_t>(m) : 0);
  // Code 32 is green; the level text alone is coloured here, and code 0 resets it before the rest
  // of the line.
  EXPECT_NE(shown.find("\33[32m INFO\33[0m"), std::string::npos);
  ::close(tty);
  ::close(master);
}

TEST_F(GlobalLogger, EightThreadsThroughRotationLoseNoRecord) {
  Settings s = ConsoleOnly();
  s.disable_file_logging = false;
  s.log_file = home_ / "logs/app.log";
  s.max_file_size = 1;
  // Zero turns off pruning by count and by age, so every backup is still there to be counted
  // below.
  s.max_backups = 0;
  s.max_age = 0;
  ASSERT_TRUE(Init(s));
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2500;  // about 4 MiB of records: several rotations
  {
    // The threads join as this vector goes out of scope, so all 20000 records (8 times 2500) are
    // logged before Close.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        auto log = Get()->Named("app")->With({logging::Int("thread", t)});
        for (int i = 0; i < kPerThread; ++i) {
          log->Info("record", logging::Int("i", i), logging::String("pad", std::string(120, 'p')));
        }
      });
    }
  }
  // Close waits for the maintenance worker, so the backups are already compressed when the
  // directory is listed.
  ASSERT_TRUE(Close());

  std::string all;
  int backups = 0;
  for (const auto& name : ListDir(home_ / "logs")) {
    if (name.ends_with(".gz")) {
      ++backups;
      all += testing::Gunzip(home_ / ("logs/" + name));
    }
  }
  all += ReadFile(home_ / "logs/app.log");
  EXPECT_GE(backups, 3);
  std::vector<std::vector<int>> seen(kThreads);
  for (const auto& line : Lines(all)) {
    // Parsed without exceptions so that a torn or mixed line is reported with its first 80
    // characters.
    const auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(record.is_discarded()) << line.substr(0, 80);
    seen[record["thread"].get<int>()].push_back(record["i"].get<int>());
  }
  // Backup names sort in the order they were made, so each thread's records
  // read back in the order they were logged.
  for (const auto& ids : seen) {
    // The size check catches lost or doubled records and the loop catches records out of order:
    // entry i must hold the number i.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(ids[i], i);
  }
}

}  // namespace
}  // namespace mivo::logger
