// A test's stage for the stand-in: a fresh desktop on the fake clock with
// the main loop running on a thread of its own. Settle waits until every
// queue (the main one included) has run what it was given, so a test can
// drive the desktop and then look at what happened without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/model.hpp"
#include "macshim/dispatch/clock.hpp"

namespace macshim::shimtest {

// A desktop for keyboard tests: one screen, the U.S. and German layouts with
// U.S. selected, and an editor in front.
inline constexpr std::string_view kKeyboardDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "input_sources": [
    {"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"},
    {"id": "com.apple.keylayout.German", "name": "German", "languages": ["de"], "layout": "german"}],
  "selected_input_source": "com.apple.keylayout.US",
  "frontmost": "com.example.editor",
  "applications": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor"}]})";

// Lines noted from any thread (what taps, observers and callbacks saw).
class Lines {
 public:
  void Add(std::string line) {
    std::scoped_lock lock(mu_);
    lines_.push_back(std::move(line));
  }
  // The lines so far, forgetting them.
  std::vector<std::string> Take() {
    std::scoped_lock lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Writes a PNG file of width × height 8-bit RGB pixels, rows top first,
// three bytes a pixel. Without pixels its data is empty, and only its
// header claims the size: what a reader that sizes its buffer from the
// header sees of a picture far too large to hold.
void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgb = {});

class Stage {
 public:
  // The default desktop.
  Stage();
  explicit Stage(desktop::State state);
  // A desktop file's text; a fault fails the test.
  explicit Stage(std::string_view desktop_json);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  desktop::Desktop& desktop() { return desktop::Desktop::Current(); }
  dispatch::FakeClock& clock() { return *clock_; }

  // Waits until no queue has work left.
  void Settle();
  // Runs fn on the main thread and waits for it (panels, views and layers
  // change only there).
  void OnMain(const std::function<void()>& fn);
  // Advances the fake clock, then settles.
  void Advance(dispatch::Duration d);
  // Plays the clock forward for code that runs on its own timers: whenever a
  // timer waits, advances by tick, until done() holds. False when done()
  // still fails after 10 s of real time without any timer waiting.
  bool AdvanceUntil(const std::function<bool()>& done,
                    dispatch::Duration tick = std::chrono::milliseconds(1));

  // The mouse and scroll-wheel events of the record, one line each, for
  // comparing what a test posted: "leftMouseDown 10,20 click=2 +cmd",
  // "mouseMoved 10,20", "scrollWheel 10,20 dx=0 dy=-17 +shift".
  std::vector<std::string> PointerEvents() const;

 private:
  std::shared_ptr<dispatch::FakeClock> clock_;
  std::thread main_;
};

}  // namespace macshim::shimtest
