#include "macshim/capture/capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a screenshot answered: the red of its middle pixel, or the error.
struct Shot {
  int red = -1;
  std::string error;
};

// Five screens of 40x30 points side by side, each showing a picture of its
// own.
class PictureCaptureTest : public ::testing::Test {
 protected:
  static constexpr int kScreens = 5;
  PictureCaptureTest() : dir_(FreshDir()), stage_(Desktop()) {}
  // Whatever a failed test left held goes on.
  ~PictureCaptureTest() override {
    SetFaults({});
    ReleaseHeld();
  }

  static std::string Desktop() {
    std::string screens;
    for (int i = 1; i <= kScreens; ++i) {
      if (i > 1) screens += ", ";
      screens += R"({"id": )" + std::to_string(i) + R"(, "frame": [)" + std::to_string(40 * (i - 1)) +
                 R"(, 0, 40, 30], "image": ")" + Picture(i).string() + R"("})";
    }
    return R"({"screens": [)" + screens + "]}";
  }

  // The test's own folder: the tests of this file may run at once.
  static fs::path Dir() {
    return fs::path(::testing::TempDir()) /
           (std::string("capture-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  static fs::path FreshDir() {
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    return Dir();
  }
  static fs::path Picture(int screen) { return Dir() / ("screen" + std::to_string(screen) + ".png"); }

  // A 40x30 PNG's bytes: one grey, its middle row `stripe` when not 0.
  static std::string Png(std::uint8_t grey, std::uint8_t stripe = 0) {
    std::vector<std::uint8_t> rgb(40 * 30 * 3, grey);
    if (stripe != 0) std::fill(rgb.begin() + 15 * 40 * 3, rgb.begin() + 16 * 40 * 3, stripe);
    const fs::path made = Dir() / "made.png";
    shimtest::WritePng(made, 40, 30, rgb);
    std::ifstream in(made, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes a picture of one grey through a new file put in place.
  void Paint(int screen, std::uint8_t grey) {
    const fs::path fresh = Dir() / "fresh.png";
    std::ofstream(fresh, std::ios::binary) << Png(grey);
    fs::rename(fresh, Picture(screen));
  }

  // Asks for a screenshot of the whole screen, handing its answer to the
  // future.
  std::future<Shot> Ask(int screen, CancelToken cancel = nullptr) {
    auto answer = std::make_shared<std::promise<Shot>>();
    auto future = answer->get_future();
    CaptureImage({{static_cast<std::uint32_t>(screen), {40.0 * (screen - 1), 0, 40, 30}}, {}},
                 {40, 30, std::nullopt, false},
                 [answer](bitmap::ImageRef image, std::string error) {
                   Shot shot;
                   if (image != nullptr) {
                     const auto bytes = *bitmap::ImageCopyData(image);
                     shot.red = bytes[15 * bitmap::ImageBytesPerRow(image) + 20 * 4];
                   }
                   shot.error = std::move(error);
                   answer->set_value(std::move(shot));
                 },
                 std::move(cancel));
    return future;
  }
  // A screenshot's answer; a test that waits a minute for one has failed.
  Shot Take(int screen) { return Wait(Ask(screen)); }
  static Shot Wait(std::future<Shot> future) {
    if (future.wait_for(60s) != std::future_status::ready) {
      ReleaseHeld();
      ADD_FAILURE() << "the screenshot was not answered";
      return {};
    }
    return future.get();
  }
  // Waits for what a test waits for; a test that waits a minute has failed.
  static bool Until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::size_t Told() const { return desktop::Desktop::Current().Log("picture").size(); }

  fs::path dir_;
  shimtest::Stage stage_;
};

// A picture that is there but cannot be shown fails its screenshots and is
// read again by the next one; only a missing one shows the windows. Each
// problem is told once, and the picture kept is the file's own, however it
// was replaced.
TEST_F(PictureCaptureTest, APictureIsShownOnlyAsTheFileAtItsPathHoldsIt) {
  const std::string path = Picture(2).string();
  constexpr int kWindows = -2;  // an image of the windows
  struct Step {
    const char* name;
    std::function<void()> make;
    int red;            // the picture's grey, kWindows, or -1: the screenshot fails
    std::string error;  // what its error starts with
  };
  const std::string good = Png(200);
  const Step steps[] = {
      {"missing", [] {}, kWindows, ""},
      {"a link loop",
       [&] {
         fs::create_symlink(Dir() / "loop.png", path);
         fs::create_symlink(path, Dir() / "loop.png");
       },
       -1, "the screen's picture " + path + " cannot be read: Too many levels of symbolic links"},
      {"no PNG",
       [&] {
         fs::remove(path);
         std::ofstream(path) << "not a picture";
       },
       -1, "the screen's picture " + path + " is not a PNG"},
      {"a PNG still being written",
       [&] { std::ofstream(path, std::ios::binary) << good.substr(0, good.size() - 20); }, -1,
       "the screen's picture " + path + " cannot be decoded: "},
      {"written to its end",
       [&] { std::ofstream(path, std::ios::binary | std::ios::app) << good.substr(good.size() - 20); }, 200, ""},
      {"replaced", [&] { Paint(2, 60); }, 60, ""},
      {"rewritten in place", [&] { std::ofstream(path, std::ios::binary) << Png(90, 90 + 1); }, 91, ""},
  };
  std::size_t told = Told();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.make();
    for (int round = 0; round < 2; ++round) {
      const Shot shot = Take(2);
      if (step.red == kWindows) {
        EXPECT_GE(shot.red, 0);
      } else {
        EXPECT_EQ(shot.red, step.red);
      }
      if (step.error.empty()) {
        EXPECT_EQ(shot.error, "");
      } else {
        EXPECT_EQ(shot.error.substr(0, step.error.size()), step.error);
      }
    }
    const bool problem = step.red < 0;
    EXPECT_EQ(Told(), told + (problem ? 1 : 0)) << "told once, when it changed";
    told = Told();
  }
  const auto entries = desktop::Desktop::Current().Log("picture");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].Text("image"), "screens[1].image");
  EXPECT_EQ(entries[0].Text("path"), path);
  EXPECT_EQ(entries[0].Text("problem"), "is missing");
}

// While the reads of four pictures are held up, more than the queues have
// threads, the screenshots of their screens wait, each for the one read of
// its picture, and those of another screen are answered.
TEST_F(PictureCaptureTest, SlowPicturesHoldUpOnlyTheScreenshotsOfTheirOwnScreens) {
  for (int i = 1; i <= kScreens; ++i) Paint(i, static_cast<std::uint8_t>(40 * i));
  const auto reads = PictureReads();
  SetFaults({.hold_reads = 4});
  std::vector<std::pair<int, std::future<Shot>>> waiting;
  for (int round = 0; round < 3; ++round) {
    for (int i = 2; i <= kScreens; ++i) waiting.emplace_back(i, Ask(i));
  }
  EXPECT_TRUE(Until([] { return HeldReads() == 4; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Take(1).red, 40) << "the other screen waits";
  EXPECT_EQ(PictureReads(), reads + kScreens) << "one read of each picture";
  ReleaseHeld();
  for (auto& [screen, shot] : waiting) EXPECT_EQ(Wait(std::move(shot)).red, 40 * screen);
  EXPECT_EQ(PictureReads(), reads + kScreens);
}

// A screenshot whose asker gave up before it began is not taken: not while
// it was queued, nor once the picture it waited for was read.
TEST_F(PictureCaptureTest, AScreenshotNobodyWaitsForIsNotTaken) {
  Paint(2, 200);
  const auto reads = PictureReads();
  SetFaults({.hold_captures = 1});
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto queued = Ask(2, cancel);
  ASSERT_TRUE(Until([] { return HeldCaptures() == 1; }));
  cancel->store(true);
  ReleaseHeld();
  EXPECT_EQ(Wait(std::move(queued)).error, kCancelled);
  EXPECT_EQ(PictureReads(), reads) << "no read for a screenshot nobody waits for";

  SetFaults({.hold_reads = 1});
  cancel = std::make_shared<std::atomic<bool>>(false);
  auto given_up = Ask(2, cancel);
  auto kept = Ask(2);
  ASSERT_TRUE(Until([] { return HeldReads() == 1; }));
  cancel->store(true);
  ReleaseHeld();
  EXPECT_EQ(Wait(std::move(given_up)).error, kCancelled);
  EXPECT_EQ(Wait(std::move(kept)).red, 200);
}

}  // namespace
}  // namespace macshim::capture
