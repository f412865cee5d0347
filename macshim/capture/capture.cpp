#include "macshim/capture/capture.hpp"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/picture.hpp"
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
std::atomic<std::int64_t> content_queries{0};

// Takes one of the counted faults; true when one was left.
bool Take(int Faults::*which) {
  std::scoped_lock lock(fault_mu);
  if (faults.*which <= 0) return false;
  --(faults.*which);
  return true;
}

// Reads and decodes the screen picture at path: null for a file that cannot
// be read or decoded (its screen shows the windows instead); an error for
// one that no screenshot may show, refused from its header before
// anything is allocated for its pixels (larger than a screen may show,
// image data that begins too late, a file longer than its pixels need),
// and for a path that names no regular file (a FIFO, a device), which is
// never opened in a way that could wait. Pixels that cannot be held throw
// std::bad_alloc.
std::expected<bitmap::ImageRef, std::string> ReadPicture(const std::string& path) {
  auto opened = desktop::OpenPicture(path);
  if (!opened) {
    switch (opened.error().fault) {
      case desktop::PictureFault::kNotARegularFile:
      case desktop::PictureFault::kTooManyPixels:
      case desktop::PictureFault::kImageDataTooLate:
      case desktop::PictureFault::kTooLong:
        return std::unexpected("the screen's picture " + path + " " + opened.error().what);
      case desktop::PictureFault::kMissing:
      case desktop::PictureFault::kUnreadable:
      case desktop::PictureFault::kNotAPng:
        break;
    }
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(opened->stream, &std::fclose);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&png, stream.get()) == 0) return nullptr;
  // Frees libpng's reader on every way out, the throwing ones included,
  // before the stream closes.
  std::unique_ptr<png_image, void (*)(png_image*)> reading(&png, png_image_free);
  if (!desktop::PictureSizeAllowed(png.width, png.height)) {
    return std::unexpected("the screen's picture " + path + " is " + std::to_string(png.width) + "x" +
                           std::to_string(png.height) + " pixels, more than a screenshot may be");
  }
  png.format = PNG_FORMAT_RGBA;
  const std::size_t stride = 4 * static_cast<std::size_t>(png.width);
  std::vector<std::uint8_t> pix(stride * png.height);
  if (png_image_finish_read(&png, nullptr, pix.data(), static_cast<png_int_32>(stride), nullptr) == 0) {
    return nullptr;
  }
  // Straight alpha to the premultiplied alpha of the bitmap layout.
  for (std::size_t i = 0; i < pix.size(); i += 4) {
    for (int c = 0; c < 3; ++c) pix[i + c] = static_cast<std::uint8_t>(pix[i + c] * pix[i + 3] / 255);
  }
  return bitmap::ImageCreate(static_cast<int>(png.width), static_cast<int>(png.height), stride, bitmap::kBitmapRGBA,
                             std::move(pix));
}

// Decoded screen pictures by file, kept for the process's life (a desktop
// names a few), a file that does not decode as null. What is refused is not
// remembered, so a file replaced by one that may be shown is read again.
// The lock guards only the table: a picture is read and decoded outside
// it, so a slow read holds up no capture of another picture (two captures
// that find the same picture missing both read it; the first kept wins).
std::expected<bitmap::ImageRef, std::string> Picture(const std::string& path) {
  static std::mutex mu;
  // Never destroyed: the pictures stay reachable until the process ends.
  static auto& pictures = *new std::map<std::string, bitmap::ImageRef>();
  {
    std::scoped_lock lock(mu);
    if (auto it = pictures.find(path); it != pictures.end()) return it->second;
  }
  auto read = ReadPicture(path);
  if (!read) return read;
  std::scoped_lock lock(mu);
  try {
    auto [it, added] = pictures.try_emplace(path, *read);
    if (!added) bitmap::ImageRelease(*read);
    return it->second;
  } catch (const std::bad_alloc&) {
    bitmap::ImageRelease(*read);
    throw;
  }
}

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

std::expected<bitmap::ImageRef, std::string> Render(const Scene& scene, const ContentFilter& filter,
                                                   const StreamConfiguration& config) {
  const Rect display = scene.screen.frame;
  const Rect src = config.source_rect.value_or(Rect{0, 0, display.width, display.height});
  const int w = static_cast<int>(config.width), h = static_cast<int>(config.height);
  bitmap::ImageRef picture = nullptr;
  if (!scene.screen.image.empty()) {
    auto found = Picture(scene.screen.image);
    if (!found) return std::unexpected(found.error());
    picture = *found;
  }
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

// The screenshot the configuration asks for, or why there is none.
std::expected<bitmap::ImageRef, std::string> Screenshot(const ContentFilter& filter,
                                                       const StreamConfiguration& config) {
  if (!desktop::PictureSizeAllowed(config.width, config.height)) {
    return std::unexpected("the output size is out of range");
  }
  auto scene = ReadScene(filter.display.display_id);
  if (!scene) return std::unexpected("the display is gone");
  if (config.source_rect && (config.source_rect->width <= 0 || config.source_rect->height <= 0)) {
    return std::unexpected("the source rectangle is empty");
  }
  return Render(*scene, filter, config);
}

const std::shared_ptr<dispatch::Queue>& Completions() { return dispatch::GlobalQueue(dispatch::Qos::kUserInitiated); }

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

void CaptureImage(const ContentFilter& filter, const StreamConfiguration& config, ImageHandler handler) {
  const bool fail = Take(&Faults::fail_captures);
  const bool hold = Take(&Faults::hold_captures);
  std::uint64_t generation = 0;
  if (hold) {
    std::scoped_lock lock(fault_mu);
    generation = release_generation;
  }
  Completions()->Async([filter, config, handler, fail, hold, generation] {
    if (hold) {
      std::unique_lock lock(fault_mu);
      ++held_now;
      HeldCv().wait(lock, [generation] { return release_generation != generation; });
      --held_now;
    }
    if (fail) return handler(nullptr, "the screenshot failed");
    // This block runs on a global queue, where an exception would end the
    // process: a screenshot whose pixels cannot be held is one that failed.
    std::expected<bitmap::ImageRef, std::string> image = std::unexpected(std::string());
    try {
      image = Screenshot(filter, config);
    } catch (const std::exception& e) {
      image = std::unexpected(std::string("the screenshot could not be drawn: ") + e.what());
    }
    if (!image || *image == nullptr) {
      return handler(nullptr, !image ? image.error() : "the screenshot could not be drawn");
    }
    handler(*image, "");
    bitmap::ImageRelease(*image);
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

std::int64_t ContentQueries() { return content_queries.load(std::memory_order_relaxed); }

}  // namespace macshim::capture
