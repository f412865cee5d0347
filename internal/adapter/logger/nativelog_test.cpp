/*
 * Checks the native logging entry point in both of its states: without a logger, by capturing
 * standard error, and with a capturing logger, by reading its entries. It also checks that a
 * bridge stays bound to the logger it was taken with. The installed logger is shared by the whole
 * process, so the fixture clears it around each test.
 */
#include "internal/adapter/logger/nativelog.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "internal/adapter/logger/testutil_test.hpp"

namespace mivo::logger {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Standard error while fn runs.
template <class Fn>
std::string StderrOf(Fn fn) {
  TempDir dir;
  const int fd = ::open((dir / "err").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  {
    // Standard error is restored at the end of this block, before the file is read back and before
    // later test failures are printed.
    testing::RedirectFd redirect(STDERR_FILENO, fd);
    fn();
  }
  ::close(fd);
  return ReadFile(dir / "err");
}

class NativeLog : public ::testing::Test {
 protected:
  void SetUp() override { InitializeLogger(nullptr); }
  void TearDown() override { InitializeLogger(nullptr); }
};

TEST_F(NativeLog, BeforeALoggerWarningsGoToStandardErrorAndTheRestIsLost) {
  EXPECT_EQ(NativeLogger(), nullptr);
  const std::string err = StderrOf([] {
    mivoNativeLog(0, "debug line", nullptr);
    mivoNativeLog(1, "info line", "detail");
    mivoNativeLog(2, "Notification authorization denied", nullptr);
    mivoNativeLog(2, "Configured keyboard layout was not found, using automatic fallback",
                  "com.example.layout");
    // An empty detail is not a null one: it still adds the colon and space, while the null detail
    // in the next call adds nothing.
    mivoNativeLog(3, "broken", "");
    mivoNativeLog(7, nullptr, nullptr);
  });
  EXPECT_EQ(err,
            "mivo: Notification authorization denied\n"
            "mivo: Configured keyboard layout was not found, using automatic fallback: "
            "com.example.layout\n"
            "mivo: broken: \n"
            "mivo: \n");
}

TEST_F(NativeLog, LinesReachThePlatformLoggerAtTheirLevel) {
  auto capture = std::make_shared<logging::Capture>();
  InitializeLogger(capture->Named("app"));
  ASSERT_NE(NativeLogger(), nullptr);
  EXPECT_EQ(NativeLogger()->Name(), "app.darwin");

  const std::string err = StderrOf([] {
    mivoNativeLog(0, "zero", nullptr);
    mivoNativeLog(1, "one", nullptr);
    mivoNativeLog(2, "two", "layout-id");
    mivoNativeLog(3, "three", nullptr);
    mivoNativeLog(7, "seven", nullptr);
    // Values outside 0 to 2 count as errors on either side of the range, so both 7 and -1 are
    // expected as kError.
    mivoNativeLog(-1, "negative", nullptr);
  });
  EXPECT_EQ(err, "");  // nothing bypasses the logger once there is one

  const auto entries = capture->Entries();
  ASSERT_EQ(entries.size(), 6u);
  const logging::Level expected[] = {logging::Level::kDebug, logging::Level::kInfo,
                                     logging::Level::kWarn,  logging::Level::kError,
                                     logging::Level::kError, logging::Level::kError};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].level, expected[i]) << entries[i].message;
    EXPECT_EQ(entries[i].logger, "app.darwin");
  }
  EXPECT_EQ(entries[2].message, "two");
  EXPECT_EQ(entries[2].FieldText("detail"), "layout-id");
  EXPECT_FALSE(entries[3].HasField("detail"));
}

TEST_F(NativeLog, ABridgeKeepsTheLoggerItWasTakenWith) {
  const LoggingBridge early = GetLoggingBridge();
  early.Error("dropped");  // no logger yet: a no-op

  auto capture = std::make_shared<logging::Capture>();
  // The capture is passed in without a name of its own, so the entry below carries "darwin" alone
  // rather than "app.darwin".
  InitializeLogger(capture);
  // early was copied while no logger was installed. Only a bridge fetched after InitializeLogger
  // delivers, hence the single entry.
  early.Warn("still dropped");
  GetLoggingBridge().Info("delivered", logging::Int("n", 1));

  const auto entries = capture->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "delivered");
  EXPECT_EQ(entries[0].logger, "darwin");

  InitializeLogger(nullptr);  // none stays none
  EXPECT_EQ(NativeLogger(), nullptr);
  EXPECT_EQ(GetLoggingBridge().logger(), nullptr);
}

}  // namespace
}  // namespace mivo::logger
