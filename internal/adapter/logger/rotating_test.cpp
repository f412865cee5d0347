/*
 * Runs a RotatingFile in a temporary directory under a clock that moves only when a test advances
 * it, then compares names, contents and modes of what is left on disk. Since the clock is shared
 * with the writer, the expected backup names can be computed from the same time points.
 * Compression and pruning happen on the writer's worker thread, so a test calls Close or
 * WaitMaintenance before it looks at their results.
 */
#include "internal/adapter/logger/rotating.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "internal/adapter/logger/encode.hpp"
#include "internal/adapter/logger/testutil_test.hpp"

namespace mivo::logger {
namespace {

using namespace std::chrono;
using testing::ExampleTime;
using testing::Gunzip;
using testing::ListDir;
using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Equals the limit set by Options() with its default of 1, so sizes such as kMiB - 10 are
// distances from a full file.
constexpr std::size_t kMiB = 1024 * 1024;

// A clock the test moves by hand.
struct ManualClock {
  // Held by pointer because options.now stores a copy of the clock: both copies read the same
  // ticks, so Advance on the fixture's clock also moves the writer's time. Atomic because the
  // writer's worker may read the time while a test advances it.
  std::shared_ptr<std::atomic<system_clock::rep>> ticks =
      std::make_shared<std::atomic<system_clock::rep>>(ExampleTime().time_since_epoch().count());
  system_clock::time_point operator()() const {
    return system_clock::time_point(system_clock::duration(*ticks));
  }
  void Advance(system_clock::duration d) const { *ticks += d.count(); }
};

// The fixture outlives each test body, so a RotatingFile local to the body has stopped its work
// before the directory is removed.
struct RotatingTest : ::testing::Test {
  RotatingOptions Options(int max_size_mb = 1) {
    RotatingOptions options;
    options.filename = dir / "app.log";
    options.max_size_mb = max_size_mb;
    options.compress = true;
    options.now = clock;
    options.error_output = errors;
    return options;
  }
  // Pass gz = false for the name a backup has between its rename and its compression.
  std::string Backup(system_clock::time_point t, bool gz = true) const {
    return "app-" + BackupTimestamp(t) + ".log" + (gz ? ".gz" : "");
  }

  TempDir dir;
  ManualClock clock;
  std::shared_ptr<testing::StringWriter> errors = std::make_shared<testing::StringWriter>();
};

// 1 KiB records numbered so that loss or reordering shows.
std::string Record(int i) {
  // Padding to 1023 bytes plus the newline makes 1024 exactly: "7:" is followed by 1021 x's. A 1
  // MiB file therefore holds 1024 whole records.
  std::string r = std::to_string(i) + ":";
  r.resize(1023, 'x');
  return r + "\n";
}

TEST_F(RotatingTest, RotatesIntoCompressedUtcNamedBackupsWithoutLosingData) {
  RotatingFile file(Options());
  std::string expected;
  std::vector<system_clock::time_point> rotations;
  // 2600 records make two full files of 1024 and a live one of 552, with rotations at i = 1024 and
  // i = 2048. The time is noted before the Write that rotates, because that Write names the
  // backup.
  for (int i = 0; i < 2600; ++i) {
    // Record i starts a new file after 1024 records of 1 KiB each.
    if (i > 0 && i % 1024 == 0) rotations.push_back(clock());
    ASSERT_TRUE(file.Write(Record(i)));
    expected += Record(i);
    // The clock moves 7.168 s between the two rotations, which gives the backups distinct names
    // without the collision handling tested further down.
    clock.Advance(milliseconds(7));
  }
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{Backup(rotations[0]), Backup(rotations[1]), "app.log"}));
  // Joined oldest first with the live file last, which is the order of writing; a lost, repeated
  // or misplaced record would break the comparison.
  const std::string all = Gunzip(dir / Backup(rotations[0])) + Gunzip(dir / Backup(rotations[1])) +
                          ReadFile(dir / "app.log");
  EXPECT_EQ(all.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of about 2.5 MiB each.
  EXPECT_TRUE(all == expected);
  // The record that lands exactly on the limit still goes into the open file; only the one after
  // it rotates.
  EXPECT_EQ(Gunzip(dir / Backup(rotations[0])).size(), kMiB);
  EXPECT_EQ(errors->Text(), "");
}

TEST_F(RotatingTest, NewFilesAreOwnerOnlyAndReplacementsKeepTheOldMode) {
  {
    RotatingFile file(Options());
    ASSERT_TRUE(file.Write("first\n"));
    ASSERT_TRUE(file.Close());
  }
  EXPECT_EQ(ModeOf(dir / "app.log"), 0600u);

  ::chmod((dir / "app.log").c_str(), 0640);
  RotatingFile file(Options());
  // The file already has 6 bytes, so this write brings it to kMiB - 4 and is appended. The next 20
  // bytes would reach kMiB + 16, past the limit.
  ASSERT_TRUE(file.Write(std::string(kMiB - 10, 'a')));
  ASSERT_TRUE(file.Write(std::string(20, 'b')));  // forces a rotation
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ModeOf(dir / "app.log"), 0640u);
  // The clock has not moved, so clock() is still the rotation time. The mode has to survive both
  // the rename and the rewriting as gzip.
  EXPECT_EQ(ModeOf(dir / Backup(clock())), 0640u);
}

TEST_F(RotatingTest, AppendsToAnExistingFile) {
  WriteFile(dir / "app.log", "old line\n", 0644);
  RotatingFile file(Options());
  ASSERT_TRUE(file.Write("new line\n"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir / "app.log"), "old line\nnew line\n");
  EXPECT_EQ(ModeOf(dir / "app.log"), 0644u);
  EXPECT_EQ(ListDir(dir.path()).size(), 1u);
}

TEST_F(RotatingTest, AnExistingFullFileIsRotatedBeforeTheFirstWrite) {
  // 5 more bytes would reach the limit exactly. When an existing file is opened that already
  // counts as full, whereas a file that is already open may be filled to the last byte, as the
  // first test shows.
  WriteFile(dir / "app.log", std::string(kMiB - 5, 'o'));
  RotatingFile file(Options());
  ASSERT_TRUE(file.Write("12345"));  // would make it exactly full
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir / "app.log"), "12345");
  EXPECT_EQ(Gunzip(dir / Backup(clock())).size(), kMiB - 5);
}

TEST_F(RotatingTest, RefusesAnEntryLargerThanTheLimit) {
  RotatingFile file(Options());
  auto status = file.Write(std::string(kMiB + 1, 'x'));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "write length 1048577 exceeds maximum file size 1048576");
  // The length is checked before the file is opened, so the refused write leaves not even an empty
  // app.log.
  EXPECT_TRUE(ListDir(dir.path()).empty());
  // A record of exactly the limit fits.
  EXPECT_TRUE(file.Write(std::string(kMiB, 'x')));
}

TEST_F(RotatingTest, ZeroSizeMeansOneHundredMegabytes) {
  // Construction alone opens nothing, so no write or Close is needed to read the limit.
  EXPECT_EQ(RotatingFile(Options(0)).max_size_bytes(), 100 * static_cast<std::int64_t>(kMiB));
  EXPECT_EQ(RotatingFile(Options(-3)).max_size_bytes(), 100 * static_cast<std::int64_t>(kMiB));
}

TEST_F(RotatingTest, RotationsInOneMillisecondNeverOverwriteABackup) {
  RotatingFile file(Options());
  for (int i = 0; i < 3; ++i) {
    // Each write fills a file, so the second and third rotate at the same clock time. The a's take
    // that time as their name, the b's get the next free millisecond, and the c's stay in app.log.
    ASSERT_TRUE(file.Write(std::string(kMiB, static_cast<char>('a' + i))));
  }
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(
      ListDir(dir.path()),
      (std::vector<std::string>{Backup(clock()), Backup(clock() + milliseconds(1)), "app.log"}));
  EXPECT_EQ(Gunzip(dir / Backup(clock())), std::string(kMiB, 'a'));
  EXPECT_EQ(Gunzip(dir / Backup(clock() + milliseconds(1))), std::string(kMiB, 'b'));
}

TEST_F(RotatingTest, PrunesByCountKeepingTheNewest) {
  // Five older backups, one of them left half-compressed (both forms).
  std::vector<system_clock::time_point> old;
  // old[0] is the newest, one hour back, and old[4] the oldest, five hours back.
  for (int i = 1; i <= 5; ++i) old.push_back(clock() - hours(i));
  for (const auto& t : old) WriteFile(dir / Backup(t, /*gz=*/false), "old\n");
  // This is not valid gzip. The uncompressed file beside it is the complete one, so the compressed
  // form must be replaced and the pair counted as a single backup.
  WriteFile(dir / Backup(old[0], /*gz=*/true), "partial");
  WriteFile(dir / "app.log", std::string(kMiB, 'c'));

  auto options = Options();
  // The rotation below adds a sixth backup. The three newest are that one, old[0] and old[1];
  // old[2] to old[4] are removed. Counting both forms of old[0] separately would cost old[1] its
  // place.
  options.max_backups = 3;
  RotatingFile file(options);
  ASSERT_TRUE(file.Write("x\n"));  // rotates the full file
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{Backup(old[1]), Backup(old[0]), Backup(clock()), "app.log"}));
  EXPECT_EQ(Gunzip(dir / Backup(old[0])), "old\n");  // recompressed from the whole file
}

TEST_F(RotatingTest, PrunesByAgeAndLeavesOtherFilesAlone) {
  const auto day = hours(24);
  // With a limit of 30 days, 29 and 31 lie one day to either side of the cutoff.
  const std::string fresh = Backup(clock() - 10 * day), edge = Backup(clock() - 29 * day),
                    stale = Backup(clock() - 31 * day), ancient = Backup(clock() - 400 * day);
  for (const auto& name : {fresh, edge, stale, ancient}) WriteFile(dir / name, "");
  // Each name misses the backup pattern in one way: text after the extension, no timestamp,
  // another prefix, and a month 13. With compression on, they must be neither removed nor
  // compressed.
  const std::vector<std::string> unrelated{"app.log.bak", "app-notatime.log",
                                           "other-2026-01-01T00-00-00.000.log",
                                           "app-2026-13-01T00-00-00.000.log"};
  for (const auto& name : unrelated) WriteFile(dir / name, "keep");

  auto options = Options();
  options.max_age_days = 30;
  RotatingFile file(options);
  ASSERT_TRUE(file.Write("x\n"));  // opening the file starts a clean-up
  // Waits for the worker while the file stays open; without it the listing could be taken before
  // the stale backups are gone.
  file.WaitMaintenance();
  auto names = ListDir(dir.path());
  for (const auto& name : {fresh, edge})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  for (const auto& name : {stale, ancient})
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
  for (const auto& name : unrelated) EXPECT_EQ(ReadFile(dir / name), "keep");
  ASSERT_TRUE(file.Close());
}

TEST_F(RotatingTest, NoLimitsKeepEveryBackup) {
  // Eight backups, one to eight years old, plus the new app.log make the nine entries expected
  // below.
  for (int i = 1; i <= 8; ++i) WriteFile(dir / Backup(clock() - hours(24 * 365 * i)), "");
  RotatingFile file(Options());  // 0 backups, 0 days
  ASSERT_TRUE(file.Write("x\n"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ListDir(dir.path()).size(), 9u);
}

TEST_F(RotatingTest, AHugeAgeLimitKeepsOldBackups) {
  WriteFile(dir / Backup(clock() - hours(24 * 400)), "");
  auto options = Options();
  // 2147483647 days are about 1.9e14 seconds, too many for a 64-bit count of microseconds or
  // nanoseconds. A cutoff that overflowed could land in the future and take the 400-day-old backup
  // with it.
  options.max_age_days = std::numeric_limits<int>::max();
  RotatingFile file(options);
  ASSERT_TRUE(file.Write("x\n"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ListDir(dir.path()).size(), 2u);
}

TEST_F(RotatingTest, CreatesMissingDirectoriesAndWritesAfterClose) {
  auto options = Options();
  options.filename = dir / "a/b/app.log";
  RotatingFile file(options);
  ASSERT_TRUE(file.Write("one\n"));
  ASSERT_TRUE(file.Close());
  // Reopening must append: truncating here would lose "one".
  ASSERT_TRUE(file.Write("two\n"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir / "a/b/app.log"), "one\ntwo\n");
  EXPECT_EQ(ModeOf(dir / "a/b"), 0750u);
}

TEST_F(RotatingTest, ReportsAnUnwritableDirectory) {
  // A regular file stands where the directory is needed. The constructor cannot report this, so
  // the error comes from the first Write.
  WriteFile(dir / "blocker", "");
  auto options = Options();
  options.filename = dir / "blocker/app.log";
  RotatingFile file(options);
  auto status = file.Write("x\n");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().Text().find("blocker"), std::string::npos);
}

TEST(MakeDirs, CreatesParentsAndRefusesAFileInTheWay) {
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir / "x/y/z", 0750));
  EXPECT_EQ(ModeOf(dir / "x/y/z"), 0750u);
  EXPECT_TRUE(MakeDirs(dir / "x/y/z", 0750));  // already there
  WriteFile(dir / "f", "");
  auto status = MakeDirs(dir / "f/g", 0750);
  ASSERT_FALSE(status);
  // The error names the component in the way, f, rather than the full path asked for.
  EXPECT_EQ(status.error().Text(), "mkdir " + (dir / "f") + ": Not a directory");
}

}  // namespace
}  // namespace mivo::logger
