#include "macshim/capture/capture.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>

#include "macshim/capture/pictures.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::capture {

namespace {

using desktop::Rect;

std::mutex fault_mu;
// Made on first use: most processes never capture.
std::condition_variable& HeldCv() {
  static auto* cv = new std::condition_variable();
  return *cv;
}
Faults faults;
std::uint64_t release_generation = 0;
std::int64_t held_now = 0;
std::int64_t held_reads = 0;
std::atomic<std::int64_t> content_queries{0};
std::atomic<std::int64_t> picture_reads{0};

// Takes one of the counted faults; true when one was left.
bool Take(int Faults::*which) {
  std::scoped_lock lock(fault_mu);
  if (faults.*which <= 0) return false;
  --(faults.*which);
  return true;
}

// Waits, counted in `held`, until ReleaseHeld is called after generation.
void Hold(std::uint64_t generation, std::int64_t& held) {
  std::unique_lock lock(fault_mu);
  ++held;
  HeldCv().wait(lock, [generation] { return release_generation != generation; });
  --held;
}

std::uint64_t ReleaseGeneration() {
  std::scoped_lock lock(fault_mu);
  return release_generation;
}

bool Cancelled(const CancelToken& cancel) { return cancel != nullptr && cancel->load(); }

// What a screenshot needs of the desktop, read under its lock.
struct Scene {
  desktop::Screen screen;
  pid_t self = 0;
  struct Label {
    Rect frame;
    std::string text;
  };
  struct Panel {
    pid_t owner = 0;
    Rect frame;
    std::string title;
    std::vector<Label> labels;
  };
  std::vector<Panel> panels;  // back to front
};

std::optional<Scene> ReadScene(std::uint32_t display_id) {
  return desktop::Desktop::Current().Read([&](const desktop::State& s) -> std::optional<Scene> {
    const desktop::Screen* screen = s.FindScreen(display_id);
    if (screen == nullptr) return std::nullopt;
    Scene scene;
    scene.screen = *screen;
    scene.self = s.self_pid;
    for (auto it = s.window_order.rbegin(); it != s.window_order.rend(); ++it) {
      auto w = s.windows.find(*it);
      if (w == s.windows.end() || !w->second.on_screen || w->second.sharing == 0) continue;
      if (!w->second.frame.Intersects(screen->frame)) continue;
      Scene::Panel panel{w->second.owner, w->second.frame, w->second.title, {}};
      // The window's elements that show a text, depth first.
      std::vector<std::uint64_t> todo{w->second.node};
      while (!todo.empty()) {
        const desktop::Node* n = s.FindNode(todo.back());
        todo.pop_back();
        if (n == nullptr) continue;
        for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) todo.push_back(*c);
        auto frame = n->Frame();
        if (!frame || n->id == w->second.node) continue;
        for (const char* attr : {"AXTitle", "AXValue", "AXDescription"}) {
          auto a = n->attributes.find(attr);
          if (a == n->attributes.end()) continue;
          if (const std::string* text = a->second.As<std::string>(); text != nullptr && !text->empty()) {
            panel.labels.push_back({*frame, *text});
            break;
          }
        }
      }
      scene.panels.push_back(std::move(panel));
    }
    return scene;
  });
}

// Draws the screenshot over the screen's picture (null: the windows).
std::expected<bitmap::ImageRef, std::string> Render(const Scene& scene, const ContentFilter& filter,
                                                   const StreamConfiguration& config, bitmap::ImageRef picture) {
  const Rect display = scene.screen.frame;
  const Rect src = config.source_rect.value_or(Rect{0, 0, display.width, display.height});
  const int w = static_cast<int>(config.width), h = static_cast<int>(config.height);
  auto excluded = [&](pid_t pid) {
    return std::any_of(filter.excluded_applications.begin(), filter.excluded_applications.end(),
                       [pid](const Application& a) { return a.process_id == pid; });
  };
  // Over a picture only this program's windows are drawn; without any, a
  // screenshot of the whole screen at the picture's own size is the picture
  // itself (images never change), as drawing it would copy it byte for byte.
  const bool own_windows = std::any_of(scene.panels.begin(), scene.panels.end(), [&](const Scene::Panel& p) {
    return !excluded(p.owner) && p.owner == scene.self;
  });
  if (picture != nullptr && !own_windows && src == Rect{0, 0, display.width, display.height} &&
      w == bitmap::ImageWidth(picture) && h == bitmap::ImageHeight(picture)) {
    return bitmap::ImageRetain(picture);
  }
  // The screenshot is drawn once into bytes the image then takes over.
  const std::size_t row = 4 * static_cast<std::size_t>(w);
  std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(h), 0);
  bitmap::Context* c = bitmap::BitmapContextCreate(pixels.data(), w, h, 8, row, bitmap::ColorSpace::kDeviceRGB,
                                                   bitmap::kBitmapRGBA);
  if (c == nullptr) return std::unexpected("the screenshot could not be drawn");
  const double sx = w / src.width, sy = h / src.height;  // output pixels per point
  // A rectangle in global points as the context's (bottom-left) rectangle.
  auto place = [&](const Rect& r) {
    const double left = (r.x - display.x - src.x) * sx;
    const double top = (r.y - display.y - src.y) * sy;
    return bitmap::Rect{left, h - top - r.height * sy, r.width * sx, r.height * sy};
  };
  bitmap::ContextSetInterpolationQuality(c, 3);
  if (picture != nullptr) {
    bitmap::ContextDrawImage(c, place(display), picture);
  } else {
    bitmap::ContextFillRect(c, {0, 0, static_cast<double>(w), static_cast<double>(h)}, {0.85, 0.86, 0.88, 1});
  }
  for (const Scene::Panel& panel : scene.panels) {
    if (excluded(panel.owner)) continue;
    if (picture != nullptr && panel.owner != scene.self) continue;
    const bitmap::Rect r = place(panel.frame);
    bitmap::ContextFillRect(c, r, {0.55, 0.55, 0.58, 1});
    bitmap::ContextFillRect(c, {r.x + sx, r.y + sy, r.width - 2 * sx, r.height - 2 * sy}, {1, 1, 1, 1});
    const double title_size = 13 * sy;
    if (!panel.title.empty()) {
      bitmap::ContextDrawText(c, panel.title, r.x + 8 * sx, r.y + r.height - 18 * sy, title_size, {0.2, 0.2, 0.2, 1});
    }
    for (const Scene::Label& label : panel.labels) {
      const bitmap::Rect lr = place(label.frame);
      const double size = std::min(label.frame.height * 0.7, 13.0) * sy;
      bitmap::ContextDrawText(c, label.text, lr.x + 2 * sx, lr.y + (lr.height - size * 0.7) / 2, size,
                              {0.1, 0.1, 0.1, 1});
    }
  }
  bitmap::ContextRelease(c);
  return bitmap::ImageCreate(w, h, row, bitmap::kBitmapRGBA, std::move(pixels));
}

// The scene of the screenshot the configuration asks for, or why there
// can be none.
std::expected<Scene, std::string> Prepare(const ContentFilter& filter, const StreamConfiguration& config) {
  if (!desktop::PictureSizeAllowed(config.width, config.height)) {
    return std::unexpected("the output size is out of range");
  }
  auto scene = ReadScene(filter.display.display_id);
  if (!scene) return std::unexpected("the display is gone");
  if (config.source_rect && (config.source_rect->width <= 0 || config.source_rect->height <= 0)) {
    return std::unexpected("the source rectangle is empty");
  }
  return std::move(*scene);
}

const std::shared_ptr<dispatch::Queue>& Completions() { return dispatch::GlobalQueue(dispatch::Qos::kUserInitiated); }

// A screenshot's handler, called once: later calls (an error met after it
// was answered) are dropped.
class Answer {
 public:
  explicit Answer(ImageHandler handler) : handler_(std::move(handler)) {}
  void operator()(bitmap::ImageRef image, const std::string& error) noexcept {
    if (answered_.exchange(true)) return;
    try {
      handler_(image, error);
    } catch (const std::exception&) {
      // The handler's own failure is its own.
    }
  }

 private:
  ImageHandler handler_;
  std::atomic<bool> answered_{false};
};
using AnswerPtr = std::shared_ptr<Answer>;

// Draws the screenshot over the picture found for its screen, and answers.
// Runs on the completions queue, where an exception would end the process:
// a screenshot whose pixels cannot be held is one that failed.
void Finish(const Scene& scene, const ContentFilter& filter, const StreamConfiguration& config, internal::Picture picture,
            const AnswerPtr& answer) noexcept {
  std::unique_ptr<const bitmap::Image, void (*)(bitmap::ImageRef)> held(picture.image, &bitmap::ImageRelease);
  if (!picture.problem.empty()) {
    return (*answer)(nullptr, "the screen's picture " + scene.screen.image + " " + picture.problem);
  }
  std::expected<bitmap::ImageRef, std::string> image = std::unexpected(std::string());
  try {
    image = Render(scene, filter, config, picture.image);
  } catch (const std::exception& e) {
    image = std::unexpected(std::string("the screenshot could not be drawn: ") + e.what());
  }
  if (!image || *image == nullptr) {
    return (*answer)(nullptr, !image ? image.error() : "the screenshot could not be drawn");
  }
  (*answer)(*image, "");
  bitmap::ImageRelease(*image);
}

// Takes the screenshot, unless nobody waits for it any more: at once for a
// screen without a picture, else once its picture is found.
void Shoot(const ContentFilter& filter, const StreamConfiguration& config, const AnswerPtr& answer,
           const CancelToken& cancel) noexcept {
  try {
    if (Cancelled(cancel)) return (*answer)(nullptr, std::string(kCancelled));
    auto scene = Prepare(filter, config);
    if (!scene) return (*answer)(nullptr, scene.error());
    if (scene->screen.image.empty()) return Finish(*scene, filter, config, {}, answer);
    auto shared = std::make_shared<const Scene>(std::move(*scene));
    internal::FindPicture(
        shared->screen.image, shared->screen.image_field,
        [shared, filter, config, answer, cancel](internal::Picture picture) {
          if (Cancelled(cancel)) {
            bitmap::ImageRelease(picture.image);
            return (*answer)(nullptr, std::string(kCancelled));
          }
          Finish(*shared, filter, config, std::move(picture), answer);
        },
        Completions());
  } catch (const std::exception& e) {
    (*answer)(nullptr, std::string("the screenshot could not be drawn: ") + e.what());
  }
}

}  // namespace

void GetShareableContent(ContentHandler handler) {
  content_queries.fetch_add(1, std::memory_order_relaxed);
  if (Take(&Faults::fail_content)) {
    Completions()->Async([handler] { handler(std::nullopt, "the shareable content could not be read"); });
    return;
  }
  ShareableContent content = desktop::Desktop::Current().Read([](const desktop::State& s) {
    ShareableContent out;
    for (const desktop::Screen& screen : s.screens) out.displays.push_back({screen.display_id, screen.frame});
    for (const desktop::App& app : s.apps) out.applications.push_back({app.pid, app.bundle_id, app.name});
    return out;
  });
  Completions()->Async([handler, content = std::move(content)] { handler(content, ""); });
}

void CaptureImage(const ContentFilter& filter, const StreamConfiguration& config, ImageHandler handler,
                  CancelToken cancel) {
  const bool fail = Take(&Faults::fail_captures);
  const bool hold = Take(&Faults::hold_captures);
  const std::uint64_t generation = hold ? ReleaseGeneration() : 0;
  auto answer = std::make_shared<Answer>(std::move(handler));
  Completions()->Async([filter, config, answer, cancel, fail, hold, generation] {
    if (hold) Hold(generation, held_now);
    if (fail) return (*answer)(nullptr, "the screenshot failed");
    Shoot(filter, config, answer, cancel);
  });
}

void SetFaults(const Faults& f) {
  std::scoped_lock lock(fault_mu);
  faults = f;
}

void ReleaseHeld() {
  {
    std::scoped_lock lock(fault_mu);
    ++release_generation;
  }
  HeldCv().notify_all();
}

std::int64_t HeldCaptures() {
  std::scoped_lock lock(fault_mu);
  return held_now;
}

std::int64_t HeldReads() {
  std::scoped_lock lock(fault_mu);
  return held_reads;
}

std::int64_t ContentQueries() { return content_queries.load(std::memory_order_relaxed); }

std::int64_t PictureReads() { return picture_reads.load(std::memory_order_relaxed); }

void internal::BeforeRead() {
  picture_reads.fetch_add(1, std::memory_order_relaxed);
  if (Take(&Faults::hold_reads)) Hold(ReleaseGeneration(), held_reads);
}

}  // namespace macshim::capture
