#include "macshim/vision/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/parallel.hpp"

namespace macshim::vision::engine {
namespace {

using std::chrono::steady_clock;

// A grey line image of width × height pixels.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Dark text on white, its baseline a quarter of the height above the bottom.
Grey Text(const std::string& text, int width, int height, double size) {
  Grey g{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  bitmap::Context* c = bitmap::BitmapContextCreate(g.pixels.data(), width, height, 8, width,
                                                   bitmap::ColorSpace::kDeviceGray, bitmap::kBitmapGray);
  EXPECT_NE(c, nullptr);
  bitmap::ContextFillRect(c, {0, 0, static_cast<double>(width), static_cast<double>(height)}, {1, 1, 1, 1});
  EXPECT_TRUE(bitmap::ContextDrawText(c, text, size / 4, height / 4.0, size, {0, 0, 0, 1}));
  bitmap::ContextRelease(c);
  return g;
}

Request Over(const Grey& g) {
  Request r;
  r.grey = g.pixels.data();
  r.width = g.width;
  r.height = g.height;
  r.bytes_per_row = g.width;
  r.languages = "eng";
  r.data_path = DataPath();
  return r;
}

std::string Glyphs(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) {
    for (const Word& w : l.words) {
      for (const Glyph& g : w.glyphs) out += g.text;
    }
  }
  return out;
}

// The engine's search for lines never asks for the cancel; on a screenful
// of noise handed over as one line it used to run for many minutes after
// the cancel. The bound is generous: the call is scaled down to take a
// fraction of a second.
TEST(EngineTest, ANoiseFieldHandedOverAsOneLineStopsSoonAfterItsCancel) {
  Grey noise{2880, 1800, std::vector<std::uint8_t>(std::size_t{2880} * 1800)};
  std::mt19937 rng(68);
  for (std::uint8_t& p : noise.pixels) p = static_cast<std::uint8_t>(rng());
  struct Deadline {
    steady_clock::time_point at;
  } cancel_at{steady_clock::now() + std::chrono::milliseconds(200)};
  Request r = Over(noise);
  r.canceled = [](void* arg) { return steady_clock::now() >= static_cast<Deadline*>(arg)->at ? 1 : 0; };
  r.cancel_arg = &cancel_at;
  std::packaged_task<bool()> read([&] {
    std::vector<Line> lines;
    std::string error;
    return Recognize(r, lines, error);
  });
  std::future<bool> done = read.get_future();
  std::thread reader(std::move(read));
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the read still ran 30 s after its cancel";
    reader.detach();  // what it uses lives to the end of the test program
    return;
  }
  reader.join();
}

TEST(EngineTest, ALineTallerThanOneCallTakesIsReadScaledWithItsBoxesInItsOwnPixels) {
  const Grey tall = Text("Open", 1100, 480, 300);
  std::vector<Line> lines;
  std::string error;
  ASSERT_TRUE(Recognize(Over(tall), lines, error)) << error;
  ASSERT_EQ(Glyphs(lines), "Open");
  // The ink's own extent, to hold the boxes to.
  int left = tall.width, right = 0, top = tall.height, bottom = 0;
  for (int y = 0; y < tall.height; ++y) {
    for (int x = 0; x < tall.width; ++x) {
      if (tall.pixels[static_cast<std::size_t>(y) * tall.width + x] >= 128) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  }
  const std::vector<Glyph>& glyphs = lines.at(0).words.at(0).glyphs;
  constexpr int kSlack = 6;  // a pixel of the scaled copy is about two of these
  EXPECT_NEAR(glyphs.front().left, left, kSlack);
  EXPECT_NEAR(glyphs.back().right, right, kSlack);
  for (const Glyph& g : glyphs) {
    EXPECT_GE(g.top, top - kSlack) << g.text;
    EXPECT_LE(g.bottom, bottom + kSlack) << g.text;
    EXPECT_LT(g.left, g.right) << g.text;
  }
}

TEST(EngineTest, KnowsTheWordsOfItsLanguageAndGivesEachGlyphsRival) {
  const Grey line = Text("Sync", 200, 60, 30);
  const Request english = Over(line);
  for (const auto& [word, known] : std::vector<std::pair<std::string, bool>>{
           {"Sync", true}, {"sync", true}, {"Forgot", true}, {"Forqot", false}, {"Rekad", false}, {"", false}}) {
    EXPECT_EQ(IsWord(english, word), known) << word;
  }
  Request unknown = english;
  unknown.languages = "no such language";
  EXPECT_FALSE(IsWord(unknown, "Sync"));
  // A clear line: each glyph's rival, if any, is another reading, less sure.
  std::vector<Line> lines;
  std::string error;
  ASSERT_TRUE(Recognize(english, lines, error)) << error;
  ASSERT_EQ(Glyphs(lines), "Sync");
  for (const Glyph& g : lines.at(0).words.at(0).glyphs) {
    EXPECT_NE(g.rival, g.text);
    EXPECT_GE(g.rival_confidence, 0) << g.text;
    EXPECT_LT(g.rival_confidence, 25) << g.text;
    EXPECT_EQ(g.rival.empty(), g.rival_confidence == 0) << g.text;
  }
}

TEST(EngineTest, AtMostOneIdleEnginePerCoreWaitsAndNoneOnceIdleForTheIdleTime) {
  const Grey line = Text("Idle engines", 400, 60, 30);
  SetIdleTime(200);
  const int readers = 2 * AllowedCores();
  std::latch start(readers);
  std::vector<std::thread> threads;
  std::atomic<int> read{0};
  for (int i = 0; i < readers; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      std::vector<Line> lines;
      std::string error;
      if (Recognize(Over(line), lines, error)) read.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(read.load(), readers);
  EXPECT_LE(IdleEngines(), AllowedCores());
  const auto until = steady_clock::now() + std::chrono::seconds(20);
  while (IdleEngines() > 0 && steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(IdleEngines(), 0) << "engines idle for far longer than the idle time are freed";
  SetIdleTime(kDefaultIdleTimeMs);
}

}  // namespace
}  // namespace macshim::vision::engine
