// The hint elements that text recognition finds on drawn screens, in one
// process: for each screen of screens.py's format (NAME.json beside its
// picture), the stand-in desktop is set to one screen showing the picture
// and the vision adapter scans it as `mivo query hints --strategy vision
// --capture-scope screen` does, with the default settings but no time limit. One JSON line per
// screen: {"name": ..., "elements": [{"x", "y", "width", "height", "title"}]}.
// targets_score.py scores them against the screens' targets; the daemon's
// own answer, measured from outside, is targets_bench.py's.
//
// Usage: elements_view SCREEN.json...
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/adapter/vision/adapter.hpp"
#include "internal/config/config.hpp"
#include "internal/ctx/ctx.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"

namespace {

// The screen's description as a stand-in desktop of one screen; empty when
// it cannot be read.
std::string DesktopFor(const std::string& path, nlohmann::json& screen) {
  std::ifstream in(path);
  if (!in) return {};
  screen = nlohmann::json::parse(in, nullptr, false);
  if (screen.is_discarded() || !screen.contains("image")) return {};
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  const auto size = screen.value("size", std::vector<double>{1440, 900});
  nlohmann::json desktop = {
      {"screens",
       {{{"id", 1}, {"frame", {0, 0, size[0], size[1]}}, {"scale", screen.value("scale", 2)},
         {"image", dir + screen["image"].get<std::string>()}}}},
      {"pointer", {size[0] / 2, size[1] / 2}},
      {"self", {{"bundle_id", "com.zarvane.mivo"}, {"name", "mivo"}}}};
  return desktop.dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCREEN.json...\n", argv[0]);
    return 2;
  }
  const auto vision = mivo::vision::NewAdapter(nullptr);
  // The default settings, but for the time limit: what is found is what
  // counts here, however few cores the tool runs on.
  mivo::config::HintsVisionConfig settings = mivo::config::PlatformDefaultConfig().hints.vision;
  settings.request_timeout_ms = 600000;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    nlohmann::json screen;
    const std::string json = DesktopFor(argv[i], screen);
    auto state = json.empty() ? std::unexpected(std::string("unreadable"))
                              : macshim::desktop::ParseDesktop(json, argv[i]);
    if (!state) {
      std::fprintf(stderr, "%s: %s\n", argv[i], state.error().c_str());
      status = 1;
      continue;
    }
    macshim::desktop::Desktop::Current().Reset(std::move(*state));
    const auto size = screen.value("size", std::vector<double>{1440, 900});
    const mivo::geom::Rect whole{{0, 0}, {static_cast<int>(size[0]), static_cast<int>(size[1])}};
    auto found = vision->DetectElements(mivo::ctx::Context::Background(), whole, settings, false);
    nlohmann::json out = {{"name", screen.value("name", std::string(argv[i]))}, {"elements", nlohmann::json::array()}};
    if (!found) {
      out["error"] = found.error().Text();
    } else if (found->timed_out_ms) {
      out["error"] = "timed out";
    } else {
      for (const auto& e : found->elements) {
        if (e == nullptr) continue;
        const auto& b = e->Bounds();
        out["elements"].push_back(
            {{"x", b.min.x}, {"y", b.min.y}, {"width", b.Dx()}, {"height", b.Dy()}, {"title", e->Title()}});
      }
    }
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);
  }
  return status;
}
