/*
 * Runs the mode, sticky modifiers and virtual pointer services through the same checks, since they
 * share one base and differ in their kind and drawing call. Kinds supplies a row per service; the
 * tests build it on fake ports, call the shared operations through Base and compare the recorded
 * port calls. Pointer failures are checked on the mode indicator alone, because that code lives in
 * the base.
 */
#include "internal/app/services/indicator/indicator.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "internal/app/services/modeindicator/modeindicator.hpp"
#include "internal/app/services/stickyindicator/stickyindicator.hpp"
#include "internal/app/services/virtualpointer/virtualpointer.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::indicator {
namespace {

const ctx::Context kBg;

// One row per service: how to build it and how it draws at (3, 4).
struct Kind {
  // Also the text of the kind in the recorded overlay calls, so it must match that spelling
  // exactly.
  const char* name;
  std::function<std::shared_ptr<Base>(std::shared_ptr<ports::SystemPort>,
                                      std::shared_ptr<ports::OverlayPort>)>
      make;
  // Takes Base, which has no drawing method, and casts down to the row's service. It may only be
  // given an object built by the same row's make, because the cast is unchecked.
  std::function<void(const Base&)> draw;
  std::string drawn;  // the recorded drawing call
};

std::vector<Kind> Kinds() {
  return {
      {"mode", [](auto s, auto o) { return modeindicator::NewService(s, o); },
       [](const Base& b) { static_cast<const modeindicator::Service&>(b).UpdateIndicatorPosition(3, 4); },
       "overlay.DrawModeIndicator(3, 4)"},
      {"sticky_modifiers", [](auto s, auto o) { return stickyindicator::NewService(s, o); },
       [](const Base& b) {
         // This service also takes the text to draw, so its recorded call has a third argument.
         static_cast<const stickyindicator::Service&>(b).UpdateIndicatorPosition(3, 4, "⌘⇧");
       },
       "overlay.DrawStickyModifiersIndicator(3, 4, ⌘⇧)"},
      {"virtual_pointer", [](auto s, auto o) { return virtualpointer::NewService(s, o); },
       [](const Base& b) { static_cast<const virtualpointer::Service&>(b).UpdateIndicatorPosition(3, 4); },
       "overlay.DrawVirtualPointer(3, 4)"},
  };
}

TEST(IndicatorServices, EachDrivesTheOverlayWithItsOwnKind) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    portstest::Fakes fakes;
    auto service = kind.make(fakes.system, fakes.overlay);
    service->Show();
    service->ResizeToActiveScreen();
    kind.draw(*service);
    service->Hide();
    const std::string k = kind.name;
    // Compares the complete list, so an extra call, a changed order or another service's kind
    // fails the test.
    EXPECT_EQ(fakes.overlay->Lines(),
              (std::vector<std::string>{"overlay.ShowIndicator(" + k + ")",
                                        "overlay.ResizeIndicatorToActiveScreen(" + k + ")",
                                        kind.drawn, "overlay.HideIndicator(" + k + ")"}));
  }
}

TEST(IndicatorServices, WithoutAnOverlayTheyReadThePointerAndDrawNothing) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    portstest::Fakes fakes;
    fakes.system->SetCursor({120, 45});
    auto service = kind.make(fakes.system, nullptr);
    service->Show();
    service->ResizeToActiveScreen();
    kind.draw(*service);
    service->Hide();
    EXPECT_EQ(service->Overlay(), nullptr);
    EXPECT_EQ(service->GetCursorPosition(kBg), geom::Point(120, 45));
    // The fakes share this recorder, so a single line means the pointer was read once and nothing
    // else was called on them.
    EXPECT_EQ(fakes.recorder->Lines(), (std::vector<std::string>{"system.CursorPosition()"}));
  }
}

TEST(IndicatorServices, CursorPositionFailures) {
  // The null system port is reported before any call is made on it.
  auto bare = modeindicator::NewService(nullptr, nullptr);
  auto missing = bare->GetCursorPosition(kBg);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "[ACTION_FAILED] system port not available");

  portstest::Fakes fakes;
  fakes.system->FailOn("CursorPosition", derrors::New(derrors::kInternal, "no pointer"));
  auto failed = modeindicator::NewService(fakes.system, fakes.overlay)->GetCursorPosition(kBg);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "[ACCESSIBILITY_FAILED] accessibility get cursor position failed: [INTERNAL] no pointer");
}

}  // namespace
}  // namespace mivo::indicator
