/*
 * Checks the latch through the levels a capturing logger records.
 */
#include "internal/adapter/overlay/logonce/logonce.hpp"

#include <gtest/gtest.h>

namespace mivo::logonce {
namespace {

std::vector<logging::Level> Levels(const logging::Capture& capture) {
  std::vector<logging::Level> out;
  for (const auto& e : capture.Entries()) out.push_back(e.level);
  return out;
}

TEST(LatchTest, WarnsOncePerDistinctKeyAndAgainAfterReset) {
  auto capture = std::make_shared<logging::Capture>();
  Latch latch;
  for (const char* key : {"a", "a", "b", "b"}) latch.Warn(capture, key, "refused", logging::String("k", key));
  latch.Reset();
  // The previous key was also "b", so without the Reset this fifth call would log at debug level.
  latch.Warn(capture, "b", "refused");
  using L = logging::Level;
  EXPECT_EQ(Levels(*capture), (std::vector<L>{L::kWarn, L::kDebug, L::kWarn, L::kDebug, L::kWarn}));
  EXPECT_EQ(capture->Entries()[0].FieldText("k"), "a");
}

TEST(LatchTest, WithoutLoggerKeepsItsKey) {
  auto capture = std::make_shared<logging::Capture>();
  Latch latch;
  latch.Warn(capture, "a", "refused");
  // Returns before the key is stored, so the next "a" still follows "a" and logs at debug level; a
  // stored "b" would have made it warn.
  latch.Warn(nullptr, "b", "refused");
  latch.Warn(capture, "a", "refused");
  EXPECT_EQ(Levels(*capture), (std::vector<logging::Level>{logging::Level::kWarn, logging::Level::kDebug}));
}

}  // namespace
}  // namespace mivo::logonce
