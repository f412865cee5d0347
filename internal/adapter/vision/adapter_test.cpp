#include "internal/adapter/vision/adapter.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <future>
#include <thread>

#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/syncutil/nothreads_testing.hpp"
#include "macshim/bitmap/bitmap.hpp"
#include "macshim/capture/capture.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::vision {
namespace {

namespace bmp = macshim::bitmap;
namespace fs = std::filesystem;

constexpr const char* kHelper = MIVO_FAKE_HELPER;

constexpr std::string_view kDesktop = R"({
  "screens": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2}],
  "self": {"bundle_id": "com.zarvane.mivo", "name": "mivo"},
  "applications": [
    {"pid": 501, "bundle_id": "com.example.files", "name": "Files",
     "windows": [{"number": 11, "title": "Files", "frame": [50, 40, 300, 120],
                  "children": [{"role": "AXButton", "id": "open", "title": "Open", "frame": [70, 90, 80, 24]}]}]}
  ]
})";

std::string Words(const std::vector<ports::TextLine>& lines) { return JoinLines(lines); }

// A context with room for recognition on a loaded machine: without a
// deadline each capture and read gets only 5 s.
ctx::Context Roomy() {
  static auto roomy = ctx::WithTimeout(ctx::Context::Background(), std::chrono::minutes(10)).first;
  return roomy;
}

std::shared_ptr<Adapter> Make(std::vector<Option> options = {}) {
  return std::static_pointer_cast<Adapter>(NewAdapter(nullptr, std::move(options)));
}

TEST(VisionAdapterTest, ConstructionAndCaptureTimeouts) {
  auto a = NewAdapter(nullptr);
  EXPECT_TRUE(a->AccurateReadDiffers());
  EXPECT_TRUE(a->CaptureExcludesOwnWindows());
  EXPECT_EQ(std::static_pointer_cast<Adapter>(a)->LinesHelper(), "");

  EXPECT_EQ(*CaptureTimeoutMS(ctx::Context::Background()), 5000);
  auto [soon, cancel_soon] = ctx::WithTimeout(ctx::Context::Background(), std::chrono::microseconds(1500900));
  const auto left = *CaptureTimeoutMS(soon);
  EXPECT_LE(left, 1500);
  EXPECT_GE(left, 1400);
  auto [canceled, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  for (auto got : {CaptureTimeoutMS(canceled).error(), a->Health(canceled).error()}) {
    EXPECT_EQ(got.Code(), derrors::kContextCanceled);
    EXPECT_EQ(got.Message(), "operation canceled");
  }
  cancel_soon();
  EXPECT_EQ(JoinLines({{{"Hel", {}, 0}, {"lo", {}, 0}, {"world", {}, 1}}, {{"next", {}, 0}}}), "Hello world next");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(VisionAdapterTest, FramesAverageBlocks) {
  std::vector<std::uint8_t> px(5 * 3 * 4, 200);
  MivoImageRef picture = MivoImageFromRGBA(px.data(), 5, 3, 20);
  auto frame = ImageToFrame(picture, 2);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)->width, 3);
  EXPECT_EQ((*frame)->height, 2);
  EXPECT_EQ((*frame)->Row(1)[8], 200);
  MivoImageRelease(picture);
  EXPECT_EQ(ImageToFrame(nullptr, 1).error().Message(), "captured screen image has zero size");
}

class VisionAdapterDesktopTest : public ::testing::Test {
 protected:
  VisionAdapterDesktopTest() : stage_(kDesktop) {}
  macshim::shimtest::Stage stage_;
};

TEST_F(VisionAdapterDesktopTest, CaptureAndDetectors) {
  auto a = Make();
  auto screen = a->CaptureScreen(Roomy());
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ((*screen)->width, 800);
  EXPECT_TRUE(a->Health(Roomy()).has_value());

  auto empty = a->DetectContours(Roomy(), {{10, 10}, {10, 50}}, {});
  EXPECT_EQ(empty.error().Code(), derrors::kActionFailed);
  EXPECT_EQ(empty.error().Message(), "contour detection needs a region to read; (10,10)-(10,50) is empty");
  EXPECT_EQ(a->DetectSegments(Roomy(), {{10, 10}, {10, 50}}, {}).error().Message(),
            "segment detection needs a region to read; (10,10)-(10,50) is empty");

  // Min and max given swapped read the same region.
  auto segments = a->DetectSegments(Roomy(), {{360, 170}, {40, 30}}, {});
  ASSERT_TRUE(segments.has_value()) << segments.error().Text();
  ASSERT_FALSE(segments->empty());
  for (const auto& el : *segments) {
    EXPECT_EQ(el->Source(), "segment");
    EXPECT_TRUE(el->ID().starts_with("segment-"));
    EXPECT_GE(el->Bounds().min.x, 40);
    EXPECT_LE(el->Bounds().max.y, 170);
  }
  auto contours = a->DetectContours(Roomy(), {{40, 30}, {360, 170}}, {});
  ASSERT_TRUE(contours.has_value()) << contours.error().Text();
  for (const auto& el : *contours) EXPECT_TRUE(el->ID().starts_with("contour-"));
}

TEST_F(VisionAdapterDesktopTest, ReadLinesFastAccurateAndThroughTheHelper) {
  auto a = Make();
  const geom::Rect open{{60, 84}, {180, 120}};
  EXPECT_EQ(a->ReadLines(Roomy(), {{10, 10}, {10, 20}}, ports::TextLevel::kQuick).error().Message(),
            "reading lines needs a region with an area");
  auto fast = a->ReadLines(Roomy(), open, ports::TextLevel::kQuick);
  ASSERT_TRUE(fast.has_value()) << fast.error().Text();
  EXPECT_EQ(Words(*fast), "Open");
  ASSERT_FALSE(fast->empty());
  EXPECT_GE(fast->front().front().bounds.min.x, 60);

  auto helper = Make({WithLinesHelper("serve-watched"), WithHelperExecutable(kHelper)});
  auto accurate = helper->ReadLines(Roomy(), open, ports::TextLevel::kAccurate);
  ASSERT_TRUE(accurate.has_value()) << accurate.error().Text();
  EXPECT_EQ(Words(*accurate), "Open");

  auto broken = Make({WithLinesHelper("exit3"), WithHelperExecutable(kHelper)});
  auto failed = broken->ReadLines(Roomy(), open, ports::TextLevel::kAccurate);
  EXPECT_EQ(failed.error().Message(), "the text reading helper failed");

  auto text = a->ReadText(Roomy(), open);
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  EXPECT_EQ(*text, "Open");
  EXPECT_EQ(a->ReadText(Roomy(), {{10, 10}, {5, 20}}).error().Message(),
            "text reading needs a region with an area");
}

constexpr const char* kReadRefused = "a text read is already running";

// Reads the region fast until no other read holds the turn.
// A fast read once the turn is free: a read an earlier caller gave up on
// may still hold it for a while on a loaded machine.
Result<std::string> ReadTextOnceFree(Adapter& a, geom::Rect rect, const ctx::Context& c = Roomy()) {
  for (;;) {
    auto got = a.ReadText(c, rect);
    if (got || got.error().Message() != kReadRefused || c.Err()) return got;
    std::this_thread::yield();
  }
}

TEST_F(VisionAdapterDesktopTest, FastTextReadsRunOneAtATimeInTheWholeProcess) {
  auto a = Make();
  auto b = Make();
  const geom::Rect open{{60, 84}, {180, 120}};
  // A read whose capture waits; its caller stops waiting when its context
  // is cancelled, while the read itself goes on.
  macshim::capture::SetFaults({.hold_captures = 1});
  auto [c, cancel] = ctx::WithCancel(Roomy());
  Result<std::string> first = derrors::Failf(derrors::kInternal, "not run");
  std::thread reader([&, c = c] { first = a->ReadText(c, open); });
  while (macshim::capture::HeldCaptures() == 0) std::this_thread::yield();
  for (Adapter* other : {a.get(), b.get()}) EXPECT_EQ(other->ReadText(Roomy(), open).error().Message(), kReadRefused);
  cancel();
  reader.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().Code(), derrors::kContextCanceled);
  EXPECT_EQ(first.error().Text(), "[CONTEXT_CANCELED] text reading timed out: context canceled");
  // Its caller has gone, but the read still holds the turn.
  EXPECT_EQ(b->ReadText(Roomy(), open).error().Message(), kReadRefused);
  macshim::capture::ReleaseHeld();
  auto next = ReadTextOnceFree(*b, open);
  ASSERT_TRUE(next.has_value()) << next.error().Text();
  EXPECT_EQ(*next, "Open");
}

TEST_F(VisionAdapterDesktopTest, AFastReadWhoseCaptureComesTooLateIsATimeOut) {
  // A capture still to come when the read's time runs out is the read's
  // time-out, not a failed capture; once the capture comes, the read gives
  // its turn back.
  auto a = Make();
  const geom::Rect open{{60, 84}, {180, 120}};
  macshim::capture::SetFaults({.hold_captures = 1});
  auto [brief, cancel_brief] = ctx::WithTimeout(Roomy(), std::chrono::milliseconds(200));
  auto uncaptured = a->ReadText(brief, open);
  cancel_brief();
  macshim::capture::ReleaseHeld();
  ASSERT_FALSE(uncaptured.has_value());
  EXPECT_EQ(uncaptured.error().Message(), "text reading timed out");
  auto next = ReadTextOnceFree(*a, open);
  ASSERT_TRUE(next.has_value()) << next.error().Text();
  EXPECT_EQ(*next, "Open");
}

TEST_F(VisionAdapterDesktopTest, AFastReadThatCannotStartGivesBackItsTurn) {
  auto a = Make();
  const geom::Rect open{{60, 84}, {180, 120}};
  Result<std::string> got = derrors::Failf(derrors::kInternal, "not run");
  const ctx::Context roomy = Roomy();  // its deadline's timer runs already
  {
    syncutil::NoNewThreads none;
    got = a->ReadText(roomy, open);
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Code(), derrors::kActionFailed);
  EXPECT_EQ(got.error().Message(), "failed to start the text read");
  got = a->ReadText(Roomy(), open);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, "Open");
}

TEST_F(VisionAdapterDesktopTest, AnAccurateTextReadEndsAtItsDeadline) {
  // The helper answers the warm-up's sample and never the reads after it.
  auto a = Make({WithLinesHelper("sample-only"), WithHelperExecutable(kHelper)});
  ASSERT_EQ(a->PrepareAccurateRead()->Recv(Roomy()).status, event::RecvStatus::kClosed);
  auto [c, cancel] = ctx::WithTimeout(Roomy(), std::chrono::seconds(2));
  auto got = a->ReadText(c, {{60, 84}, {180, 120}});
  cancel();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Code(), derrors::kContextCanceled);
  EXPECT_EQ(got.error().Message(), "text reading timed out");
  EXPECT_TRUE(derrors::Is(got.error(), derrors::ErrDeadlineExceeded())) << got.error().Text();
}

TEST_F(VisionAdapterDesktopTest, VisionDetectionEndsWithItsContext) {
  auto a = Make();
  config::HintsVisionConfig cfg;
  cfg.request_timeout_ms = 600000;  // only the context bounds the scan
  const geom::Rect screen{{0, 0}, {400, 300}};
  // Captures that never come: the scan ends at the context's deadline, or
  // at its cancel, with the context's error.
  macshim::capture::SetFaults({.hold_captures = 2});
  auto [soon, cancel_soon] = ctx::WithTimeout(Roomy(), std::chrono::milliseconds(300));
  auto timed_out = a->DetectElements(soon, screen, cfg, true);
  cancel_soon();
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().Code(), derrors::kContextCanceled);
  EXPECT_EQ(timed_out.error().Message(), "vision detection canceled");
  EXPECT_TRUE(derrors::Is(timed_out.error(), derrors::ErrDeadlineExceeded())) << timed_out.error().Text();

  auto [c, cancel] = ctx::WithCancel(Roomy());
  Result<ports::VisionElements> canceled = derrors::Failf(derrors::kInternal, "not run");
  std::thread scan([&, c = c] { canceled = a->DetectElements(c, screen, cfg, true); });
  while (macshim::capture::HeldCaptures() < 2) std::this_thread::yield();
  cancel();
  scan.join();
  macshim::capture::ReleaseHeld();
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error().Text(), "[CONTEXT_CANCELED] vision detection canceled: context canceled");
}

// A scan that runs out of its own time limit answers no elements, as an
// empty screen does, but marked and warned about, naming the limit.
TEST_F(VisionAdapterDesktopTest, ADetectionOutOfItsOwnTimeIsEmptyMarkedAndWarned) {
  auto log = std::make_shared<logging::Capture>();
  auto a = NewAdapter(log);
  const geom::Rect screen{{0, 0}, {400, 300}};
  config::HintsVisionConfig cfg;
  cfg.request_timeout_ms = 0;  // the wait ends at once, before any recognition can finish
  auto late = a->DetectElements(Roomy(), screen, cfg, false);
  ASSERT_TRUE(late.has_value()) << late.error().Text();
  EXPECT_TRUE(late->elements.empty());
  EXPECT_EQ(late->timed_out_ms, std::optional<std::int64_t>(0));
  const auto warned = log->Find("Vision detection timed out");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::kWarn);
  EXPECT_EQ(warned[0].FieldText("timeout_ms"), "0");
  EXPECT_EQ(warned[0].FieldText("stage"), "recognition");

  cfg.request_timeout_ms = 600000;
  auto found = a->DetectElements(Roomy(), screen, cfg, false);
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_FALSE(found->timed_out_ms);
  EXPECT_FALSE(found->elements.empty());
  EXPECT_EQ(log->Find("Vision detection timed out").size(), 1u);
}

// The capture before the scan: one that fails fails the scan, as it does
// the pixel detectors'; one that runs out of its own time is the scan's
// time-out, naming the capture's limit. Neither is an empty screen.
TEST_F(VisionAdapterDesktopTest, AFailedCaptureIsAnErrorAndALateOneATimeOut) {
  auto log = std::make_shared<logging::Capture>();
  auto a = NewAdapter(log);
  const geom::Rect screen{{0, 0}, {400, 300}};
  config::HintsVisionConfig cfg;
  cfg.request_timeout_ms = 600000;
  macshim::capture::SetFaults({.fail_captures = 1});
  auto blind = a->DetectElements(Roomy(), screen, cfg, false);
  ASSERT_FALSE(blind.has_value()) << "a failed capture answered as a screen";
  EXPECT_EQ(blind.error().Text(), "[INTERNAL] failed to capture display");
  macshim::capture::SetFaults({.fail_captures = 2});  // the region, then its display
  EXPECT_EQ(a->DetectContours(Roomy(), screen, {}).error().Text(), blind.error().Text());
  EXPECT_TRUE(log->Find("Vision detection timed out").empty());

  // A capture that never comes, before a short capture time limit.
  auto impatient = NewAdapter(log, {WithDetectionCaptureTimeout(std::chrono::milliseconds(200))});
  macshim::capture::SetFaults({.hold_captures = 1});
  auto late = impatient->DetectElements(Roomy(), screen, cfg, false);
  macshim::capture::ReleaseHeld();
  ASSERT_TRUE(late.has_value()) << late.error().Text();
  EXPECT_TRUE(late->elements.empty());
  EXPECT_EQ(late->timed_out_ms, std::optional<std::int64_t>(200));
  const auto warned = log->Find("Vision detection timed out");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].FieldText("timeout_ms"), "200");
  EXPECT_EQ(warned[0].FieldText("stage"), "capture");
}

// Two slow scans hold the recognition gate. A fast read waits there for its
// turn only as long as its caller waits for it: when the caller's context
// ends, by its deadline or its cancel, the read leaves the line and gives
// the read turn back.
TEST_F(VisionAdapterDesktopTest, AFastReadWaitsForTheGateNoLongerThanItsCaller) {
  auto a = Make();
  const geom::Rect open{{60, 84}, {180, 120}};
  native::RecognitionGate& gate = native::Recognitions();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) {
    gate.Submit([] { return false; }, [released](bool granted) {
      if (granted) released.wait();
    });
  }
  ASSERT_EQ(gate.Running(), 2u);
  // Whether the line in front of the gate empties within a few seconds.
  auto line_empties = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gate.Waiting() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return gate.Waiting() == 0;
  };

  auto [soon, cancel_soon] = ctx::WithTimeout(Roomy(), std::chrono::milliseconds(300));
  auto late = ReadTextOnceFree(*a, open, soon);
  cancel_soon();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().Message(), "text reading timed out");
  EXPECT_TRUE(line_empties()) << "the read still waits for the gate after its deadline";

  // The read given up above may still be capturing, and hold the turn; when
  // it reaches the gate it leaves at once. The next read waits for the turn,
  // then in the line, until its cancel.
  auto [c, cancel] = ctx::WithCancel(Roomy());
  Result<std::string> canceled = derrors::Failf(derrors::kInternal, "not run");
  std::thread reader([&, c = c] { canceled = ReadTextOnceFree(*a, open, c); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int seen = 0; seen < 50 && std::chrono::steady_clock::now() < until;) {
    seen = gate.Waiting() == 1 ? seen + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(gate.Waiting(), 1u) << "the read never reached the gate";
  cancel();
  reader.join();
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error().Message(), "text reading timed out");
  EXPECT_TRUE(line_empties()) << "the read still waits for the gate after its cancel";
  EXPECT_EQ(gate.Running(), 2u);

  release.set_value();
  auto next = ReadTextOnceFree(*a, open);
  ASSERT_TRUE(next.has_value()) << next.error().Text();
  EXPECT_EQ(*next, "Open");
}

TEST_F(VisionAdapterDesktopTest, OnceChangedReadsWaitForTheScreenOnTheClock) {
  auto fake = std::make_shared<clock::Fake>();
  auto log = std::make_shared<logging::Capture>();
  auto a = std::static_pointer_cast<Adapter>(NewAdapter(log, {WithClock(fake)}));
  const geom::Rect open{{60, 84}, {180, 120}};
  ASSERT_TRUE(a->ReadLines(Roomy(), open, ports::TextLevel::kQuick).has_value());

  // Runs a once-changed read, moving the clock on whenever it waits.
  Result<std::vector<ports::TextLine>> got = derrors::Failf(derrors::kInternal, "not run");
  auto read_once_changed = [&] {
    std::atomic<bool> done = false;
    std::thread reader([&] {
      got = a->ReadLinesOnceChanged(Roomy(), open);
      done = true;
    });
    while (!done) {
      if (fake->BlockUntilSleepers(1, std::chrono::milliseconds(20))) fake->Advance(std::chrono::milliseconds(40));
    }
    reader.join();
  };

  // Nothing moves: after 500 ms the remembered lines come back.
  read_once_changed();
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(Words(*got), "Open");
  auto logged = log->Find("Read lines once changed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].FieldText("unchanged"), "true");

  // The window's button is renamed: the new picture is read once it holds.
  stage_.desktop().Write([](macshim::desktop::State& s) {
    s.FindNode(s.FindNodeByName("open")->id)->attributes["AXTitle"] = std::string("Save");
  });
  read_once_changed();
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(Words(*got), "Save");
  logged = log->Find("Read lines once changed");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].FieldText("unchanged"), "false");

  // A cancel during the wait fails and leaves the cache as it was.
  auto [c, cancel] = ctx::WithCancel(Roomy());
  std::thread canceled([&] { got = a->ReadLinesOnceChanged(c, open); });
  ASSERT_TRUE(fake->BlockUntilSleepers(1, std::chrono::seconds(20)));
  cancel();
  canceled.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "operation canceled");
  a->ForgetLastRead();
}

TEST_F(VisionAdapterDesktopTest, AccurateReadinessSignal) {
  auto none = Make();
  auto q = none->PrepareAccurateRead();
  EXPECT_EQ(q->TryRecv().status, event::RecvStatus::kClosed);
  auto helper = Make({WithLinesHelper("serve-watched"), WithHelperExecutable(kHelper)});
  auto first = helper->PrepareAccurateRead();
  EXPECT_EQ(helper->PrepareAccurateRead(), first);
  EXPECT_EQ(first->Recv(Roomy()).status, event::RecvStatus::kClosed);
}

// Writes an RGBA picture as a PNG file.
void WritePng(const fs::path& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 4 * w, nullptr), 0);
}

TEST(VisionAdapterImageTest, VisionStrategyLabelsTheWordsOfAScreenPicture) {
  // A screenshot-like picture: a light page with a line of words.
  const fs::path dir = fs::temp_directory_path() / ("mivo-vision-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const int w = 800, h = 600;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
  bmp::Context* c = bmp::BitmapContextCreate(rgba.data(), w, h, 8, 4 * w, bmp::ColorSpace::kDeviceRGB, bmp::kBitmapRGBA);
  bmp::ContextFillRect(c, {0, 0, w, h}, {0.97, 0.97, 0.97, 1});
  bmp::ContextDrawText(c, "Inbox Drafts Archive", 40, h - 80, 28, {0.1, 0.1, 0.1, 1});
  bmp::ContextRelease(c);
  WritePng(dir / "screen.png", w, h, rgba);
  const std::string json = R"({"screens": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2, "image": ")" +
                           (dir / "screen.png").string() + R"("}]})";
  macshim::shimtest::Stage stage(json);
  auto a = NewAdapter(nullptr);
  // Without this program's windows over it, the screen shows the picture.
  auto screen = a->CaptureScreen(Roomy());
  ASSERT_TRUE(screen.has_value()) << screen.error().Text();
  ASSERT_EQ((*screen)->stride, 4 * w);
  EXPECT_TRUE((*screen)->pix == rgba);
  config::HintsVisionConfig cfg;
  cfg.request_timeout_ms = 600000;  // this is about the words, not the time-out
  auto words = a->DetectElements(Roomy(), {{0, 0}, {400, 300}}, cfg, true);
  ASSERT_TRUE(words.has_value()) << words.error().Text();
  std::vector<std::string> titles;
  EXPECT_FALSE(words->timed_out_ms);
  for (const auto& el : words->elements) {
    EXPECT_EQ(el->Source(), "vision");
    EXPECT_TRUE(el->ID().starts_with("vision-"));
    titles.push_back(el->Title());
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Archive", "Drafts", "Inbox"}));

  auto lines = a->DetectElements(Roomy(), {{0, 0}, {400, 300}}, cfg, false);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->elements.size(), 1u);
  EXPECT_EQ(lines->elements[0]->Title(), "Inbox Drafts Archive");
  cfg.detect_text = false;
  EXPECT_TRUE(a->DetectElements(Roomy(), {{0, 0}, {400, 300}}, cfg, true)->elements.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mivo::vision
