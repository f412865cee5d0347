/*
 * Checks the process-wide slots through the public functions: the built-in defaults, replacement,
 * the return to defaults on null, and replacement during a running measurement. Since the slots
 * are shared, each test puts the defaults back at the end.
 */
#include "internal/ports/text.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace mivo::ports {
namespace {

class UpperResolver final : public FontResolver {
 public:
  std::string Resolve(std::string_view name) override { return "R:" + std::string(name); }
};

class FixedMeasurer final : public TextMeasurer {
 public:
  derrors::Result<TextMetrics> Measure(std::string_view text, std::string_view, double size, bool bold) override {
    // For example, "abc" at size 10 in bold gives 3 * 10 * 2 = 60 wide and 10 high.
    return TextMetrics{static_cast<double>(text.size()) * size * (bold ? 2 : 1), size};
  }
};

// Blocks inside Measure until released, to show that the slot's lock is not
// held while a measurement runs.
class BlockingMeasurer final : public TextMeasurer {
 public:
  derrors::Result<TextMetrics> Measure(std::string_view, std::string_view, double, bool) override {
    // A promise can be set just once, so each instance serves a single Measure call.
    entered.set_value();
    release.get_future().wait();
    return TextMetrics{1, 1};
  }
  std::promise<void> entered;
  std::promise<void> release;
};

TEST(Fonts, DefaultsAndReplacement) {
  // These first checks need untouched or restored slots.
  EXPECT_EQ(ResolveFont("Menlo"), "Menlo");
  const auto r = MeasureText("abc", "Menlo", 12, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(r.error().Message(), "text measurement is not available on this platform");

  SetFontResolver(std::make_shared<UpperResolver>());
  SetTextMeasurer(std::make_shared<FixedMeasurer>());
  EXPECT_EQ(ResolveFont("Menlo"), "R:Menlo");
  EXPECT_EQ(MeasureText("abc", "Menlo", 10, true).value(), (TextMetrics{60, 10}));

  SetFontResolver(nullptr);
  SetTextMeasurer(nullptr);
  EXPECT_EQ(ResolveFont(""), "");
  const auto again = MeasureText("a", "", 1, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Code(), derrors::kNotSupported);
}

TEST(Fonts, SlowMeasurementDoesNotBlockReplacement) {
  auto blocking = std::make_shared<BlockingMeasurer>();
  SetTextMeasurer(blocking);
  auto entered = blocking->entered.get_future();
  std::thread measuring([] { EXPECT_EQ(MeasureText("a", "b", 1, false).value(), (TextMetrics{1, 1})); });
  // Waits until the other thread is inside Measure; otherwise the replacement could win the race
  // and prove nothing.
  entered.wait();
  SetTextMeasurer(std::make_shared<FixedMeasurer>());  // would hang if the lock were held
  EXPECT_EQ(MeasureText("ab", "", 1, false).value(), (TextMetrics{2, 1}));
  // Must come before the join, since the measuring thread is waiting for it.
  blocking->release.set_value();
  measuring.join();
  SetTextMeasurer(nullptr);
}

}  // namespace
}  // namespace mivo::ports
