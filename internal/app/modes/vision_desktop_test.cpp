// Hints mode with the "vision" strategy end to end over the stand-in
// desktop: the screen shows a picture of words, the real vision adapter
// captures and reads it, the handler labels the words, and a typed label
// clicks the word through the real mouse adapter.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"
#include "internal/adapter/eventtap/adapter.hpp"
#include "internal/adapter/vision/adapter.hpp"
#include "internal/app/modes/desktop_testing.hpp"
#include "internal/app/modes/handler.hpp"
#include "internal/ports/portstest/portstest.hpp"
#include "macshim/bitmap/bitmap.hpp"

namespace mivo::modes {
namespace {

namespace bmp = macshim::bitmap;
namespace fs = std::filesystem;
using domain::Mode;

// The picture: 800 × 600 pixels on a 400 × 300 point screen at scale 2, a
// light page with a toolbar of three words whose baseline is 80 pixels from
// the top. Each word is drawn on its own so that its ink can be measured.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
struct Word {
  std::string text;
  int x = 0;  // pixels
};
const std::vector<Word> kWords = {{"Inbox", 40}, {"Drafts", 260}, {"Archive", 500}};

struct Picture {
  fs::path dir;
  std::map<std::string, geom::Rect> ink;  // in points, per word
};

// Renders the picture to a PNG file in a fresh folder and measures the ink
// of each word (its band reaches to the next word's start).
Picture RenderPicture() {
  Picture p;
  p.dir = fs::temp_directory_path() / ("mivo-vision-hints-" + std::to_string(getpid()));
  fs::create_directories(p.dir);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
  bmp::Context* c = bmp::BitmapContextCreate(rgba.data(), kWidth, kHeight, 8, 4 * kWidth,
                                             bmp::ColorSpace::kDeviceRGB, bmp::kBitmapRGBA);
  bmp::ContextFillRect(c, {0, 0, kWidth, kHeight}, {0.97, 0.97, 0.97, 1});
  for (const Word& w : kWords) {
    EXPECT_TRUE(bmp::ContextDrawText(c, w.text, w.x, kHeight - 80, 28, {0.1, 0.1, 0.1, 1}));
  }
  bmp::ContextRelease(c);
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    const int from = kWords[i].x - 10;
    const int to = i + 1 < kWords.size() ? kWords[i + 1].x - 10 : kWidth;
    geom::Rect box{{kWidth, kHeight}, {0, 0}};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = from; x < to; ++x) {
        if (rgba[static_cast<std::size_t>((y * kWidth + x) * 4)] >= 128) continue;
        box.min = {std::min(box.min.x, x), std::min(box.min.y, y)};
        box.max = {std::max(box.max.x, x + 1), std::max(box.max.y, y + 1)};
      }
    }
    p.ink[kWords[i].text] = {{box.min.x / 2, box.min.y / 2}, {(box.max.x + 1) / 2, (box.max.y + 1) / 2}};
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = kWidth;
  png.height = kHeight;
  png.format = PNG_FORMAT_RGBA;
  EXPECT_NE(png_image_write_to_file(&png, (p.dir / "screen.png").c_str(), 0, rgba.data(), 4 * kWidth, nullptr), 0);
  return p;
}

// The focused window covers the screen and holds no element of its own:
// every label comes from the picture.
std::string DesktopJson(const fs::path& image) {
  return R"({
  "screens": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2, "image": ")" +
         image.string() + R"("}],
  "pointer": [200, 250],
  "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"}],
  "selected_input_source": "com.apple.keylayout.US",
  "self": {"bundle_id": "com.zarvane.mivo", "name": "mivo"},
  "frontmost": "com.example.mail",
  "applications": [
    {"pid": 700, "bundle_id": "com.example.mail", "name": "Mail",
     "windows": [{"number": 1, "title": "Mail", "frame": [0, 0, 400, 300], "focused": true, "children": []}]}]})";
}

class VisionHintsOnTheDesktopTest : public ::testing::Test {
 protected:
  VisionHintsOnTheDesktopTest() : picture_(RenderPicture()), scene_(DesktopJson(picture_.dir / "screen.png")) {
    config_->sticky_modifiers.enabled = false;
    // Recognition runs for real; the test is about the words, not the budget.
    config_->hints.vision.request_timeout_ms = 600000;
    app_state_->PublishTo(bus_);

    HandlerDeps deps = desktoptesting::RealAdapterDeps(config_, log_, app_state_, overlay_, bus_, vision::NewAdapter(log_));
    handler_ = NewHandler(std::move(deps));
    tap_ = eventtap::NewEventTap([this](const std::string& key) { handler_->HandleKeyPress(key); }, log_);
    EXPECT_NE(tap_, nullptr);
    tap_adapter_ = std::make_shared<eventtap::Adapter>(tap_, log_);
    handler_->SetEventTap(tap_adapter_);
  }
  ~VisionHintsOnTheDesktopTest() override {
    handler_->ExitMode();
    tap_adapter_->Destroy();
    scene_.stage().Settle();
    handler_.reset();
    app_state_->WaitForCallbacks();
    fs::remove_all(picture_.dir);
  }

  void ActivateVision() {
    modecmd::Activation a;
    a.mode = Mode::kHints;
    a.action = "left_click";
    a.strategy = "vision";
    a.split_word = true;
    handler_->ActivateMode(a);
    scene_.stage().Settle();
  }
  // Types a label through the desktop; it ends the mode.
  void TypeLabel(std::string label) {
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
    ASSERT_TRUE(scene_.desktop().TypeText(label));
    scene_.stage().Settle();
    EXPECT_TRUE(scene_.stage().AdvanceUntil([&] { return app_state_->CurrentMode() == Mode::kIdle; }));
    scene_.stage().Settle();
  }

  // Word to hint of the last hints frame handed to the overlay.
  std::map<std::string, hint::HintPtr> Hints() {
    const auto frames = overlay_->Frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (const auto* f = std::get_if<ports::HintsFrame>(&*it)) {
        std::map<std::string, hint::HintPtr> out;
        for (const auto& h : f->hints) out[h->Element()->Title()] = h;
        return out;
      }
    }
    return {};
  }
  // The left-button events the desktop recorded, as "type x,y".
  std::vector<std::string> Clicks() {
    std::vector<std::string> out;
    for (const auto& e : scene_.desktop().Log("event")) {
      const std::string type = e.Text("type");
      if (type != "leftMouseDown" && type != "leftMouseUp") continue;
      std::string at;
      for (const char* key : {"x", "y"}) {
        const auto it = e.fields.find(key);
        const double* v = it == e.fields.end() ? nullptr : std::get_if<double>(&it->second);
        at += (at.empty() ? "" : ",") + (v != nullptr ? std::to_string(static_cast<int>(*v)) : std::string("?"));
      }
      out.push_back(type + " " + at);
    }
    return out;
  }

  Picture picture_;
  accessibility::darwin::testutil::Scene scene_;
  std::shared_ptr<config::Config> config_ = std::make_shared<config::Config>(config::NewDefaultConfig());
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  std::shared_ptr<state::AppState> app_state_ = std::make_shared<state::AppState>();
  event::BusPtr bus_ = event::NewBus();
  std::shared_ptr<portstest::FakeOverlay> overlay_ = std::make_shared<portstest::FakeOverlay>();
  std::shared_ptr<eventtap::tap::Tap> tap_;
  std::shared_ptr<eventtap::Adapter> tap_adapter_;
  std::unique_ptr<Handler> handler_;
};

// Within this many points of the ink: the boxes are rounded to whole points.
constexpr int kSlack = 2;

TEST_F(VisionHintsOnTheDesktopTest, LabelsTheRecognisedWordsAndATypedLabelClicksTheWordsCentre) {
  ActivateVision();
  ASSERT_EQ(app_state_->CurrentMode(), Mode::kHints);
  const auto hints = Hints();
  std::vector<std::string> words;
  for (const auto& [word, h] : hints) words.push_back(word);
  ASSERT_EQ(words, (std::vector<std::string>{"Archive", "Drafts", "Inbox"}));

  // Each label sits on its word: the element's box is the word's ink, and
  // the label is drawn at its centre.
  for (const auto& [word, h] : hints) {
    SCOPED_TRACE(word);
    EXPECT_EQ(h->Element()->Source(), "vision");
    const geom::Rect box = h->Bounds();
    const geom::Rect ink = picture_.ink.at(word);
    EXPECT_NEAR(box.min.x, ink.min.x, kSlack);
    EXPECT_NEAR(box.max.x, ink.max.x, kSlack);
    EXPECT_NEAR(box.min.y, ink.min.y, kSlack);
    EXPECT_NEAR(box.max.y, ink.max.y, kSlack);
    EXPECT_EQ(h->Position(), box.Center());
  }

  const geom::Point centre = hints.at("Drafts")->Bounds().Center();
  TypeLabel(hints.at("Drafts")->Label());
  const std::string at = std::to_string(centre.x) + "," + std::to_string(centre.y);
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"leftMouseDown " + at, "leftMouseUp " + at}));
  EXPECT_EQ(app_state_->CurrentMode(), Mode::kIdle);
}

}  // namespace
}  // namespace mivo::modes
