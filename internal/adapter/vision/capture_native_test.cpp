#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/vision/linereader_native.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "macshim/bitmap/bitmap.hpp"
#include "macshim/capture/capture.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace {

namespace bmp = macshim::bitmap;

constexpr std::string_view kDesktop = R"({
  "screens": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2},
              {"id": 2, "frame": [400, 0, 200, 300], "scale": 1}],
  "self": {"bundle_id": "com.zarvane.mivo", "name": "mivo"},
  "applications": [
    {"pid": 501, "bundle_id": "com.example.files", "name": "Files",
     "windows": [{"number": 11, "title": "Files", "frame": [50, 40, 300, 120],
                  "children": [{"role": "AXButton", "id": "open", "title": "Open", "frame": [70, 90, 80, 24]}]}]}
  ]
})";

// The pixel (x, y) of an RGBA capture.
std::array<int, 3> Pixel(MivoImageRef image, int x, int y) {
  auto ref = reinterpret_cast<bmp::ImageRef>(image);
  const auto data = *bmp::ImageCopyData(ref);
  const std::uint8_t* p = data.data() + static_cast<std::size_t>(y) * bmp::ImageBytesPerRow(ref) + 4 * x;
  return {p[0], p[1], p[2]};
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() : stage_(kDesktop) {
    // An overlay window of this program over the whole first screen.
    stage_.desktop().Write([](macshim::desktop::State& s) {
      macshim::desktop::Window w;
      w.number = 90;
      w.owner = getpid();
      w.title = "overlay";
      w.frame = {0, 0, 400, 300};
      s.windows[w.number] = w;
      s.window_order.insert(s.window_order.begin(), w.number);
    });
  }
  macshim::shimtest::Stage stage_;
};

TEST_F(CaptureTest, ScreensLeaveOutThisProgramsWindows) {
  MivoImageRef screen = MivoCaptureScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(MivoImageWidth(screen), 800);  // the display's pixels
  EXPECT_EQ(MivoImageHeight(screen), 600);
  // Outside the Files window the desktop shows, not the overlay's panel.
  EXPECT_LT(Pixel(screen, 20, 20)[0], 230);
  EXPECT_EQ(Pixel(screen, 600, 300)[0], 255);  // inside the Files window, away from its texts
  MivoImageRelease(screen);

  MivoRect bounds{};
  MivoImageRef second = MivoCaptureDisplayContaining({450, 10, 20, 20}, &bounds, 5000);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(bounds.x, 400);
  EXPECT_EQ(MivoImageWidth(second), 200);
  MivoImageRelease(second);
}

TEST_F(CaptureTest, RectanglesAreClippedToTheirDisplayAndScaled) {
  struct Case {
    MivoRect rect;
    double scale;
    MivoRect want;
    int width, height;
  };
  const Case cases[] = {
      {{-10, 50, 100, 20.5}, 1.5, {0, 50, 90, 21}, 135, 31},  // past the left edge; 31.5 truncates
      {{100, 50, 100, 50}, 2, {100, 50, 100, 50}, 200, 100},
      {{380, 10, 60, 10}, 1, {380, 10, 20, 10}, 20, 10},  // spans two displays: the first listed
      {{450, 10, 20, 20}, 1, {450, 10, 20, 20}, 20, 20},
  };
  for (const Case& tc : cases) {
    MivoRect captured{};
    MivoImageRef img = MivoCaptureRectAtScale(tc.rect, tc.scale, &captured, 5000);
    ASSERT_NE(img, nullptr) << tc.rect.x;
    EXPECT_EQ(captured.x, tc.want.x);
    EXPECT_EQ(captured.y, tc.want.y);
    EXPECT_EQ(captured.width, tc.want.width);
    EXPECT_EQ(captured.height, tc.want.height);
    EXPECT_EQ(MivoImageWidth(img), tc.width);
    EXPECT_EQ(MivoImageHeight(img), tc.height);
    MivoImageRelease(img);
  }
  // Nothing of the rectangle on its display: null at once, out untouched.
  MivoRect untouched{1, 2, 3, 4};
  EXPECT_EQ(MivoCaptureRectAtScale({-500, -500, 10, 10}, 1, &untouched, 5000), nullptr);
  EXPECT_EQ(untouched.x, 1);
}

TEST_F(CaptureTest, ContentIsCachedUntilAScreenshotFails) {
  MivoImageRelease(MivoCaptureRect({0, 0, 10, 10}, nullptr, 5000));
  const auto queries = macshim::capture::ContentQueries();
  MivoImageRelease(MivoCaptureRect({0, 0, 10, 10}, nullptr, 5000));
  EXPECT_EQ(macshim::capture::ContentQueries(), queries);
  macshim::capture::SetFaults({.fail_captures = 1});
  EXPECT_EQ(MivoCaptureRect({0, 0, 10, 10}, nullptr, 5000), nullptr);
  MivoImageRelease(MivoCaptureRect({0, 0, 10, 10}, nullptr, 5000));
  EXPECT_EQ(macshim::capture::ContentQueries(), queries + 1);
}

TEST_F(CaptureTest, ATimedOutCaptureDropsItsLateImage) {
  MivoImageRelease(MivoCaptureRect({0, 0, 10, 10}, nullptr, 5000));  // fills the cache
  const auto live = bmp::LiveImages();
  macshim::capture::SetFaults({.hold_captures = 1});
  EXPECT_EQ(MivoCaptureRect({0, 0, 10, 10}, nullptr, 0), nullptr);
  macshim::capture::ReleaseHeld();
  // The late image is freed by the clean-up once the screenshot completes
  // (images of earlier captures may still be on their way out, so the count
  // may fall below where it stood).
  for (int i = 0; i < 20000 && bmp::LiveImages() > live; ++i) std::this_thread::yield();
  EXPECT_LE(bmp::LiveImages(), live);
}

TEST_F(CaptureTest, ReadLinesCapturesAndReads) {
  TextResultRecord* r = MivoReadLines({60, 84, 120, 36}, 2, 0, 20000);
  ASSERT_NE(r, nullptr);
  std::string text;
  for (int i = 0; i < r->count; ++i) text += r->pieces[i].text;
  EXPECT_EQ(text, "Open");
  if (r->count > 0) {
    EXPECT_GE(r->pieces[0].x, 60);
    EXPECT_GE(r->pieces[0].y, 84);
  }
  MivoFreeTextResult(r);
}

// A desktop whose second screen shows the picture at path. The desktop file
// refuses a picture larger than a screenshot may be; a picture named here,
// or replaced after the file was read, meets the capture's own check.
std::string PictureDesktop(const std::string& path) {
  return R"({"screens": [{"id": 1, "frame": [0, 0, 400, 300]},
                         {"id": 2, "frame": [400, 0, 400, 300], "scale": 2, "image": ")" +
         path + R"("}]})";
}

TEST(CapturePictureTest, APictureLargerThanAScreenshotFailsTheCaptureAndNotTheProcess) {
  const std::string path = ::testing::TempDir() + "/capture-huge.png";
  macshim::shimtest::WritePng(path, 1'000'000, 1'000'000);
  macshim::shimtest::Stage stage(PictureDesktop(path));
  for (int round = 0; round < 2; ++round) {
    MivoRect bounds{};
    EXPECT_EQ(MivoCaptureDisplayContaining({500, 10, 10, 10}, &bounds, 5000), nullptr) << round;
    EXPECT_EQ(bounds.x, 400) << "the display's bounds come before the capture";
    EXPECT_EQ(MivoCaptureRect({420, 10, 50, 50}, nullptr, 5000), nullptr) << round;
  }
  MivoImageRef other = MivoCaptureRect({10, 10, 50, 50}, nullptr, 5000);
  EXPECT_NE(other, nullptr) << "the screen without the picture still captures";
  MivoImageRelease(other);
}

// A screen picture replaced by a FIFO that nobody writes, after the desktop
// was read: the screenshots of its screen fail at once, saying why, and
// hold up no capture of another picture; once a picture is back, its
// screen captures again.
TEST(CapturePictureTest, APictureThatIsNoRegularFileFailsItsCapturesAndHoldsUpNoOther) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "capture-fifo";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string plain = (dir / "plain.png").string(), swapped = (dir / "swapped.png").string();
  const std::vector<std::uint8_t> grey(400 * 300 * 3, 128);
  macshim::shimtest::WritePng(plain, 400, 300, grey);
  macshim::shimtest::WritePng(swapped, 400, 300, grey);
  macshim::shimtest::Stage stage(R"({"screens": [{"id": 1, "frame": [0, 0, 400, 300], "image": ")" + plain +
                                 R"("}, {"id": 2, "frame": [400, 0, 400, 300], "image": ")" + swapped + R"("}]})");
  fs::remove(swapped);
  ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
  // Lets a reader that waits for a writer go on.
  auto unblock = [&] {
    const int writer = ::open(swapped.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  };

  auto answered = std::make_shared<std::promise<std::string>>();
  macshim::capture::CaptureImage({{2, {400, 0, 400, 300}}, {}}, {400, 300, std::nullopt, false},
                                 [answered](macshim::bitmap::ImageRef image, std::string error) {
                                   answered->set_value(image != nullptr ? "an image" : error);
                                 });
  auto answer = answered->get_future();
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    unblock();
    FAIL() << "the screenshot waits for a writer of the picture";
  }
  EXPECT_EQ(answer.get(), "the screen's picture " + swapped + " is not a regular file");

  // Through the native layer: a failed capture, not one out of time.
  using mivo::vision::native::CaptureEnd;
  CaptureEnd end = CaptureEnd::kCaptured;
  MivoRect bounds{};
  EXPECT_EQ(mivo::vision::native::CaptureDisplayContaining({500, 10, 10, 10}, &bounds,
                                                           mivo::vision::native::DeadlineAfter(60'000), nullptr, &end),
            nullptr);
  EXPECT_EQ(end, CaptureEnd::kFailed);
  MivoImageRef other = MivoCaptureRect({10, 10, 50, 50}, nullptr, 5000);
  EXPECT_NE(other, nullptr) << "the other screen's picture was held up";
  MivoImageRelease(other);

  fs::remove(swapped);
  macshim::shimtest::WritePng(swapped, 400, 300, grey);
  MivoImageRef back = MivoCaptureRect({420, 10, 50, 50}, nullptr, 5000);
  EXPECT_NE(back, nullptr) << "a refused picture is read again";
  MivoImageRelease(back);
}

// A capture that gave up before its screenshot began (queued behind others,
// say) leaves it untaken: its screen's picture is not even read.
TEST(CapturePictureTest, AScreenshotGivenUpIsNotTaken) {
  const std::string path = ::testing::TempDir() + "/capture-given-up.png";
  macshim::shimtest::WritePng(path, 400, 300, std::vector<std::uint8_t>(400 * 300 * 3, 90));
  macshim::shimtest::Stage stage(PictureDesktop(path));
  const auto reads = macshim::capture::PictureReads();
  macshim::capture::SetFaults({.hold_captures = 1});
  EXPECT_EQ(MivoCaptureRect({420, 10, 50, 50}, nullptr, 0), nullptr);
  while (macshim::capture::HeldCaptures() == 0) std::this_thread::yield();
  macshim::capture::ReleaseHeld();
  stage.Settle();
  EXPECT_EQ(macshim::capture::PictureReads(), reads);
  MivoImageRef taken = MivoCaptureRect({420, 10, 50, 50}, nullptr, 5000);
  EXPECT_NE(taken, nullptr);
  MivoImageRelease(taken);
  EXPECT_EQ(macshim::capture::PictureReads(), reads + 1);
}

// Captures the picture's screen once the process may map little more than
// it has: 0 when the capture failed, 1 when it was made, 2 when the limit
// could not be set.
int CaptureWithoutRoom(const std::string& path) {
  macshim::shimtest::Stage stage(PictureDesktop(path));
  // The capture path's threads first, then a limit that leaves room for a
  // few more but not for the picture.
  MivoImageRelease(MivoCaptureRect({10, 10, 50, 50}, nullptr, 5000));
  std::size_t mapped_kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) mapped_kb = std::stoul(line.substr(7));
  }
  const rlimit limit{(mapped_kb << 10) + (std::size_t{256} << 20), RLIM_INFINITY};
  if (mapped_kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  MivoRect bounds{};
  return MivoCaptureDisplayContaining({500, 10, 10, 10}, &bounds, 30'000) == nullptr ? 0 : 1;
}

// The picture is within every limit, but the process may not map the
// memory its pixels need: the capture fails, and the process lives on.
TEST(CapturePictureDeathTest, PixelsThatCannotBeHeldFailTheCaptureAndNotTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer maps far more address space than the limit leaves";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "/capture-large.png";
  macshim::shimtest::WritePng(path, 11'520, 11'520);  // 530 MB of pixels
  EXPECT_EXIT(std::_Exit(CaptureWithoutRoom(path)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
