// Vim mode over the stand-in: the screen shows a picture of known text, the
// stand-in's text recognition reads it, and the mode's clicks and keys reach
// the desktop through the real mouse, key-feed and system adapters.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "internal/adapter/keyfeed/keyfeed.hpp"
#include "internal/adapter/mouse/adapter.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keystring_native.hpp"
#include "internal/adapter/platform/system_adapter.hpp"
#include "internal/adapter/vision/adapter.hpp"
#include "internal/app/modes/vim/vim.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/ports/portstest/portstest.hpp"
#include "macshim/bitmap/bitmap.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::modes::vim {
namespace {

namespace fs = std::filesystem;
namespace bmp = macshim::bitmap;
using macshim::desktop::EventType;

// Key codes as they appear in the desktop's event log, which KeyDowns turns into text.
constexpr int kRightArrow = 124;
constexpr int kDelete = 51;

// ASSERT_NE needs a function that returns void, and it leaves only this function, so a caller
// carries on after a failed write. rgba must hold w * h * 4 bytes; the row stride passed on is 4 *
// w, or 3200 for a width of 800.
void WritePng(const fs::path& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 4 * w, nullptr), 0);
}

// A 400 x 300 point screen at scale 2 showing one line of large text.
std::string Desktop(const fs::path& dir) {
  // The image is in pixels and the screen frame in points: 800 x 600 at scale 2 fills 400 x 300.
  const int w = 800, h = 600;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
  bmp::Context* c = bmp::BitmapContextCreate(rgba.data(), w, h, 8, 4 * w, bmp::ColorSpace::kDeviceRGB, bmp::kBitmapRGBA);
  // The buffer starts out fully transparent, so it is painted white first to give the black text a
  // plain background.
  bmp::ContextFillRect(c, {0, 0, w, h}, {1, 1, 1, 1});
  bmp::ContextDrawText(c, "Hello world", 60, h - 120, 40, {0, 0, 0, 1});
  // The context draws into rgba, which belongs to this function, so the pixels are still there
  // after the release.
  bmp::ContextRelease(c);
  WritePng(dir / "screen.png", w, h, rgba);
  // The raw string is split in two so that the path of the picture just written can be put between
  // the halves.
  return R"({"screens": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2, "image": ")" +
         (dir / "screen.png").string() + R"("}],
    "pointer": [5, 5],
    "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"}],
    "selected_input_source": "com.apple.keylayout.US",
    "permissions": {"accessibility": true, "screen_capture": true},
    "frontmost": "com.example.editor",
    "applications": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor",
                      "windows": [{"number": 1, "title": "Doc", "frame": [0, 0, 400, 300], "focused": true,
                                   "on_screen": true}]}]})";
}

// The overlay, accessibility and clipboard are fakes; the system, mouse, vision and key feed
// adapters are real and act on the stage. stage_ is built from the description that Desktop
// returns, and its initializer first creates the directory into which Desktop writes the picture.
class VimOverStandIn : public ::testing::Test {
 protected:
  VimOverStandIn()
      : dir_(fs::temp_directory_path() / ("mivo-vimmode-" + std::to_string(getpid()))),
        stage_((fs::create_directories(dir_), Desktop(dir_))) {
    // The name matches the input source that the desktop description selects.
    platform::darwin::SetReferenceKeyboardLayout("U.S.");
    auto system = platform::NewSystemAdapter();
    auto mouse = mouse::NewAdapter(nullptr);
    HandlerDeps deps;
    deps.ctx = ctx::Context::Background();
    deps.config = config_;
    deps.app_state = std::make_shared<state::AppState>();
    deps.cursor_state = std::make_shared<state::CursorState>();
    deps.overlay = overlay_;
    // Both services and the handler share the same fake overlay, and both services the same fake
    // accessibility, so they all see one state.
    deps.hint_service = services::NewHintService(
        accessibility_, overlay_, system, hint::NewAlphabetGenerator("asdf", hint::LabelDirection::kNormal).value(),
        nullptr, config_->hints, nullptr);
    deps.action_service = services::NewActionService(accessibility_, mouse, overlay_, system, nullptr);
    deps.hints = std::make_shared<components::HintsComponent>();
    deps.scroll = std::make_shared<components::ScrollComponent>();
    deps.events = event::NewBus();
    deps.system = system;
    deps.clipboard = std::make_shared<portstest::FakeClipboard>();
    deps.vision = vision::NewAdapter(nullptr);
    deps.key_feed = keyfeed::NewAdapter(nullptr);
    handler_ = vim::NewHandler(std::move(deps));
  }
  // The handler leaves its mode and is destroyed while the stage still exists, then Settle lets
  // the remaining work finish. Only after that is the directory with the screen picture removed.
  ~VimOverStandIn() override {
    handler_->ExitMode();
    handler_.reset();
    stage_.Settle();
    fs::remove_all(dir_);
  }

  // Settling after each key means that its clicks and key presses are in the log before the next
  // key is sent or a check reads it.
  void Key(const std::string& key) {
    handler_->HandleKeyPress(key);
    stage_.Settle();
  }
  // Gives the session of the running vim mode. The handler's state is shared, so the test holds
  // its lock around each use.
  Session* Vim() { return dynamic_cast<VimMode*>(handler_->GetState().modes.Find(domain::Mode::kVim))->session(); }

  // Key presses posted since the log was cleared: "124 shift", "51".
  std::vector<std::string> KeyDowns() {
    std::vector<std::string> out;
    for (const auto& entry : stage_.desktop().Log("event")) {
      // Key releases are left out, so one keystroke gives one entry.
      if (entry.event->type != EventType::kKeyDown) continue;
      std::string line = std::to_string(entry.event->keycode);
      if (entry.event->flags & kMivoFlagShift) line += " shift";
      out.push_back(line);
    }
    return out;
  }
  // Counts presses only, so a click, which is a press and a release, appears once.
  std::vector<std::string> Clicks() {
    std::vector<std::string> out;
    for (const std::string& line : stage_.PointerEvents()) {
      if (line.starts_with("leftMouseDown")) out.push_back(line);
    }
    return out;
  }

  // Members are initialized in this order, not in the order of use: dir_ must stay ahead of
  // stage_, whose initializer reads it. config_, overlay_ and accessibility_ are ready by the time
  // the constructor's body passes them on.
  fs::path dir_;
  macshim::shimtest::Stage stage_;
  std::shared_ptr<config::Config> config_ = std::make_shared<config::Config>(config::NewDefaultConfig());
  std::shared_ptr<portstest::FakeOverlay> overlay_ = std::make_shared<portstest::FakeOverlay>();
  std::shared_ptr<portstest::FakeAccessibility> accessibility_ = std::make_shared<portstest::FakeAccessibility>();
  std::unique_ptr<Handler> handler_;
};

TEST_F(VimOverStandIn, DeleteWordClickAndEscape) {
  modecmd::Activation vim;
  vim.mode = domain::Mode::kVim;
  handler_->ActivateMode(vim);
  stage_.Settle();
  ASSERT_EQ(handler_->CurrModeString(), "vim");
  std::string text;
  geom::Rect first_box;
  geom::Point cursor_point;
  {
    // The lock is held for this block only and is released before the first key is sent.
    std::scoped_lock lock(handler_->GetState().mu);
    text = Vim()->text()->String();
    first_box = *Vim()->text()->Box(0);
    // Puts the cursor on the "H", so that the dw below covers the whole first word and its space.
    Vim()->host->SetCursor(0);
    cursor_point = *Vim()->text()->Point(0);
  }
  // Stops here if the recognition misread the picture, since the counts below depend on these six
  // characters.
  ASSERT_EQ(text.substr(0, 6), "Hello ") << text;

  // dw: one click a quarter into "Hello", Shift+Right over "Hello ", Delete.
  stage_.desktop().ClearLog();
  Key("d");
  Key("w");
  // For a box that starts at x 30 and is 80 wide this gives x 50, at half the box's height.
  const geom::Point quarter{first_box.min.x + first_box.Dx() / 4, first_box.min.y + first_box.Dy() / 2};
  ASSERT_EQ(Clicks().size(), 1u);
  EXPECT_TRUE(Clicks()[0].starts_with("leftMouseDown " + std::to_string(quarter.x) + "," + std::to_string(quarter.y)))
      << Clicks()[0];
  // "Hello " has six characters, so six extending arrows come before the single Delete. Comparing
  // whole lists also checks the order and that nothing else was typed.
  std::vector<std::string> want(6, std::to_string(kRightArrow) + " shift");
  want.push_back(std::to_string(kDelete));
  EXPECT_EQ(KeyDowns(), want);

  // :leftclick 5 clicks three times at the cursor.
  {
    std::scoped_lock lock(handler_->GetState().mu);
    // The cursor is set back to the start and its point is read again, so the check does not
    // depend on where dw left it.
    Vim()->host->SetCursor(0);
    cursor_point = *Vim()->text()->Point(0);
  }
  stage_.desktop().ClearLog();
  // Shift+; is the colon that opens the command line on the U.S. layout, and Return runs the
  // command.
  for (const char* key : {"Shift+;", "l", "e", "f", "t", "c", "l", "i", "c", "k", "Space", "5", "Return"}) Key(key);
  const std::vector<std::string> clicks = Clicks();
  ASSERT_EQ(clicks.size(), 3u);
  for (const std::string& click : clicks) {
    EXPECT_TRUE(click.starts_with("leftMouseDown " + std::to_string(cursor_point.x) + "," +
                                  std::to_string(cursor_point.y)))
        << click;
  }
  // Running a command leaves the mode active; it takes the Escape below to return to idle.
  EXPECT_EQ(handler_->CurrModeString(), "vim");

  Key("Escape");
  EXPECT_EQ(handler_->CurrModeString(), "idle");
}

}  // namespace
}  // namespace mivo::modes::vim
