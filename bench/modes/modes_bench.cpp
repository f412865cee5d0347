// Hints mode from a typed key to the frame handed to the overlay port, with
// 2,000 hints on the screen: the key string goes into the mode handler as
// the event tap hands it over (key dispatch, keymap lookup, the label
// router, the hint manager's narrowing, the frame), and the clock stops when
// the overlay port receives the frame. Each round types a label's first
// character, which narrows the 2,000 hints to those that share it, then a
// character no label holds, which starts over and hands all 2,000 back.
// The argument is the number of hint characters: with 26 a first character
// keeps a small group, with 13 (the fewest that label 2,000 hints) it
// keeps the largest group labels of three characters allow. Reports medians
// and 99th percentiles of both keys (narrow_*_us, restart_*_us) over every
// round, and restart_over_narrow, the ratio of the two medians. Ports are
// the recording fakes; the overlay keeps no frames, so memory stays flat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/modes/handler.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::modes {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHints = 2000;
constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz";

// Stamps the moment a frame arrives and keeps nothing.
class StampingOverlay : public portstest::FakeOverlay {
 public:
  derrors::Status ShowFrame(const ctx::Context&, const ports::Frame& frame) override { return Stamp(frame); }
  derrors::Status RedrawFrame(const ctx::Context&, const ports::Frame& frame) override { return Stamp(frame); }

  Clock::time_point last;
  std::size_t last_hints = 0;

 private:
  derrors::Status Stamp(const ports::Frame& frame) {
    last = Clock::now();
    if (const auto* hints = std::get_if<ports::HintsFrame>(&frame)) last_hints = hints->hints.size();
    return {};
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_HintKeyToFrame(benchmark::State& state) {
  const std::string_view chars = kChars.substr(0, static_cast<std::size_t>(state.range(0)));
  portstest::Fakes fakes;
  auto overlay = std::make_shared<StampingOverlay>();
  fakes.accessibility->focused_bundle_id = "com.example.editor";
  for (std::size_t i = 0; i < kHints; ++i) {  // a 50 x 40 field on the 1440 x 900 screen
    const int x = static_cast<int>(i % 50) * 28, y = static_cast<int>(i / 50) * 22;
    fakes.accessibility->elements.push_back(
        element::NewElement("e" + std::to_string(i), geom::R(x, y, x + 24, y + 18), "AXButton").value());
  }
  auto config = std::make_shared<config::Config>(config::NewDefaultConfig());
  config->hints.hint_characters = std::string(chars);
  config->sticky_modifiers.enabled = false;
  auto app_state = std::make_shared<state::AppState>();
  auto bus = event::NewBus();
  app_state->PublishTo(bus);

  HandlerDeps deps;
  deps.ctx = ctx::Context::Background();
  deps.config = config;
  deps.app_state = app_state;
  deps.cursor_state = std::make_shared<state::CursorState>();
  deps.overlay = overlay;
  deps.hint_service = services::NewHintService(
      fakes.accessibility, overlay, fakes.system,
      hint::NewAlphabetGenerator(chars, hint::LabelDirection::kNormal).value(), nullptr, config->hints,
      fakes.vision);
  deps.action_service = services::NewActionService(fakes.accessibility, fakes.mouse, overlay, fakes.system, nullptr);
  deps.hints = std::make_shared<components::HintsComponent>();
  deps.scroll = std::make_shared<components::ScrollComponent>();
  deps.system = fakes.system;
  deps.events = bus;
  deps.execute_action_sequence = [](const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&) {};
  auto handler = NewHandler(std::move(deps));
  handler->SetEventTap(fakes.event_tap);
  modecmd::Activation activation;
  activation.mode = domain::Mode::kHints;
  activation.action = "left_click";
  handler->ActivateMode(activation);
  if (app_state->CurrentMode() != domain::Mode::kHints || overlay->last_hints != kHints) {
    state.SkipWithError("hints mode did not show 2,000 hints");
    return;
  }

  std::vector<double> narrow_us, restart_us;
  std::size_t narrowed = 0;
  int round = 0;
  auto press = [&](const std::string& key, std::vector<double>& out) {
    const Clock::time_point start = Clock::now();
    handler->HandleKeyPress(key);
    out.push_back(std::chrono::duration<double, std::micro>(overlay->last - start).count());
  };
  for (auto _ : state) {
    press(std::string(1, chars[static_cast<std::size_t>(round++) % 3]), narrow_us);
    narrowed = overlay->last_hints;
    press("9", restart_us);
    if (overlay->last_hints != kHints) {
      state.SkipWithError("an unmatched key did not start over");
      return;
    }
    if (round % 256 == 0) {
      state.PauseTiming();
      fakes.recorder->Clear();
      state.ResumeTiming();
    }
  }
  state.counters["narrow_median_us"] = Percentile(narrow_us, 0.5);
  state.counters["narrow_p99_us"] = Percentile(narrow_us, 0.99);
  state.counters["restart_median_us"] = Percentile(restart_us, 0.5);
  state.counters["restart_p99_us"] = Percentile(restart_us, 0.99);
  state.counters["restart_over_narrow"] = Percentile(restart_us, 0.5) / Percentile(narrow_us, 0.5);
  state.counters["narrowed_hints"] = static_cast<double>(narrowed);
  state.counters["keys"] = static_cast<double>(narrow_us.size() + restart_us.size());
  handler->ExitMode();
}
BENCHMARK(BM_HintKeyToFrame)->ArgName("hint_characters")->Arg(26)->Arg(13)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mivo::modes
