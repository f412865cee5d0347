// A stage with one overlay window sized to the active screen and shown, for
// the overlay's tests: the entry points are called from the test's thread,
// as the overlay manager calls them, and the view is read on the main thread
// once the queues have settled.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "macshim/appkit/panel.hpp"
#include "macshim/layers/dump.hpp"
#include "macshim/shimtest/shimtest.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/overlay_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = MivoCreateOverlayWindow();
    MivoResizeOverlayToActiveScreen(window_);
    MivoShowOverlayWindow(window_);
    stage_.Settle();
  }
  void TearDown() override {
    MivoDestroyOverlayWindow(window_);
    stage_.Settle();
  }

  OverlayView& view() { return *window_->controller->overlay_view; }
  appkit::Panel& panel() { return *window_->controller->window; }
  // Runs fn on the main thread once every queue is idle.
  void Look(const std::function<void()>& fn) {
    stage_.Settle();
    stage_.OnMain(fn);
  }
  // The text dump of a layer, read on the main thread.
  std::string Dump(const std::function<std::shared_ptr<layers::Layer>()>& pick) {
    std::string out;
    Look([&] {
      if (auto layer = pick()) out = layers::DumpText(layers::Snapshot(*layer));
    });
    return out;
  }

  macshim::shimtest::Stage stage_;
  OverlayWindow window_ = nullptr;
};

}  // namespace mivo::native::overlay
