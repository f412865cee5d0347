/*
 * Checks the in-memory and discarding loggers and the level words through the public interface.
 * Records are written with the level helpers, so they pass the Enabled check in Emit before they
 * reach Log, and are then read back as text.
 */
#include "internal/logging/logging.hpp"

#include <gtest/gtest.h>

namespace mivo::logging {
namespace {

TEST(Capture, KeepsRecordsOfChildrenWithNamesAndFields) {
  auto root = std::make_shared<Capture>();
  root->Info("Starting", String("version", "1.0"), Int("pid", 42));
  // The intermediate "app" logger is gone after this statement; the child still works because it
  // holds the shared record list itself.
  auto hints = root->Named("app")->Named("hints")->With({Bool("cached", true)});
  hints->Warn("Slow scan", Duration("took", std::chrono::milliseconds(1500)));
  hints->Error("Failed", Err(derrors::New(derrors::kInternal, "boom")));

  // Read from the root, yet it includes the two records logged on the child.
  const auto entries = root->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].logger, "");
  EXPECT_EQ(entries[0].FieldText("version"), "1.0");
  EXPECT_EQ(entries[0].FieldText("pid"), "42");
  EXPECT_EQ(entries[1].logger, "app.hints");
  EXPECT_EQ(entries[1].level, Level::kWarn);
  EXPECT_EQ(entries[1].FieldText("cached"), "true");
  EXPECT_EQ(entries[1].FieldText("took"), "1.5s");
  EXPECT_EQ(entries[2].FieldText("error"), "[INTERNAL] boom");
  EXPECT_EQ(root->Find("Slow scan").size(), 1u);
}

TEST(Capture, HonoursMinimumLevel) {
  auto log = std::make_shared<Capture>(Level::kWarn);
  log->Debug("hidden");
  log->Info("hidden");
  log->Warn("shown");
  // Both "hidden" records are stopped in Emit, as Debug and Info rank below kWarn.
  EXPECT_EQ(log->Entries().size(), 1u);
}

TEST(Discard, WritesNothingAndStandsInForMissingLoggers) {
  LoggerPtr none;
  auto log = OrDiscard(none);
  ASSERT_TRUE(log);
  EXPECT_FALSE(log->Enabled(Level::kError));
  // Must be harmless: Enabled is false, so Emit returns before building the field array.
  log->Error("ignored", String("k", "v"));
  EXPECT_TRUE(log->Sync().has_value());
}

TEST(Level, ParsesWordsAndRefusesOthers) {
  EXPECT_EQ(ParseLevel("WARNING").value(), Level::kWarn);
  EXPECT_EQ(ParseLevel("debug").value(), Level::kDebug);
  EXPECT_EQ(ParseLevel("loud").error().Text(), R"([INVALID_INPUT] invalid log level "loud")");
  EXPECT_EQ(LevelString(Level::kError), "error");
}

}  // namespace
}  // namespace mivo::logging
