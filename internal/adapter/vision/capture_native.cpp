// Screen capture that leaves out this program's windows. The shareable
// content (displays and this program as the capture framework sees them) is
// cached per process and dropped when the displays change or a screenshot
// fails; each capture waits for its screenshot until its time-out, and a
// screenshot it stopped waiting for is not taken if it has not begun.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/adapter/vision/linereader_native.hpp"
#include "internal/adapter/vision/linesrequest.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "macshim/capture/capture.hpp"
#include "macshim/graphics/graphics.hpp"

namespace cap = macshim::capture;
namespace gfx = macshim::graphics;

namespace {

using mivo::vision::native::DeadlineAfter;
using mivo::vision::native::DispatchClock;
using mivo::vision::native::DispatchGroup;

struct ShareableContentCache {
  std::mutex mu;
  std::optional<std::vector<cap::Display>> displays;
  std::optional<cap::Application> own_application;
  std::uint64_t generation = 0;
};

ShareableContentCache& Cache() {
  static auto* cache = new ShareableContentCache();
  return *cache;
}

void InvalidateShareableContent() {
  std::optional<std::vector<cap::Display>> displays;
  std::optional<cap::Application> own;
  {
    ShareableContentCache& c = Cache();
    std::scoped_lock lock(c.mu);
    displays.swap(c.displays);
    own.swap(c.own_application);
    ++c.generation;
  }
  // What was cached is freed here, outside the lock.
}

void RegisterDisplayReconfigurationCallback() {
  gfx::RegisterReconfigurationCallback([](gfx::DisplayId, bool begin) {
    if (!begin) InvalidateShareableContent();
  });
}

// One capture's meeting point of the waiter and the completion.
struct CaptureSlot {
  std::mutex mu;
  macshim::bitmap::ImageRef image = nullptr;
  bool timed_out = false;
};

// What a capture carries from step to step.
struct CaptureJob {
  std::uint32_t display_id = 0;
  std::optional<macshim::desktop::Rect> source;  // display-local points; none: the whole display
  double scale = 1;
  std::uint64_t generation = 0;
  std::shared_ptr<CaptureSlot> slot;
  std::shared_ptr<DispatchGroup> group;
  // Raised once the waiter gives up: a screenshot not yet begun is not taken.
  cap::CancelToken cancel;
};

std::optional<cap::Display> FindDisplayByID(const std::vector<cap::Display>& displays, std::uint32_t id) {
  for (const cap::Display& d : displays) {
    if (d.display_id == id) return d;
  }
  return std::nullopt;
}

// The lines helper refuses a picture that no capture makes: its limits are
// those of a screenshot.
static_assert(mivo::vision::kMaxLinesSide == macshim::desktop::kMaxPictureSide);
static_assert(mivo::vision::kMaxLinesPixels == macshim::desktop::kMaxPicturePixels);

// The output size of one side: truncated toward zero; 0 when it is not a
// size a screenshot can have.
std::size_t OutputSide(double v) {
  if (!(v >= 1) || v > macshim::desktop::kMaxPictureSide) return 0;
  return static_cast<std::size_t>(v);
}

void StartScreenshot(const cap::Display& display, const std::optional<cap::Application>& own, const CaptureJob& job) {
  cap::ContentFilter filter;
  filter.display = display;
  if (own) filter.excluded_applications.push_back(*own);
  cap::StreamConfiguration config;
  config.shows_cursor = false;
  if (!job.source) {
    config.width = gfx::DisplayPixelsWide(display.display_id);
    config.height = gfx::DisplayPixelsHigh(display.display_id);
  } else {
    config.source_rect = job.source;
    config.width = OutputSide(job.source->width * job.scale);
    config.height = OutputSide(job.scale * job.source->height);
  }
  cap::CaptureImage(
      filter, config,
      [job](macshim::bitmap::ImageRef image, const std::string& error) {
        if (!error.empty()) {
          // The display may have gone; a screenshot given up on says
          // nothing of it.
          if (!job.cancel->load()) InvalidateShareableContent();
        } else if (image != nullptr) {
          std::scoped_lock lock(job.slot->mu);
          if (!job.slot->timed_out && job.slot->image == nullptr) {
            job.slot->image = macshim::bitmap::ImageRetain(image);
          }
        }
        job.group->Leave();
      },
      job.cancel);
}

void ShareableContentLoaded(const std::optional<cap::ShareableContent>& content, const CaptureJob& job);

// Runs on the capture framework's queue, where an exception would end the
// process: a capture that cannot go on for want of memory ends without an
// image. Whatever throws does so before the screenshot was asked for, so
// its completion, which would leave the group, never runs.
void ShareableContentArrived(const std::optional<cap::ShareableContent>& content, const CaptureJob& job) noexcept {
  try {
    ShareableContentLoaded(content, job);
  } catch (const std::exception&) {
    job.group->Leave();
  }
}

void ShareableContentLoaded(const std::optional<cap::ShareableContent>& content, const CaptureJob& job) {
  if (!content || content->displays.empty()) return job.group->Leave();
  std::optional<cap::Application> own;
  for (const cap::Application& app : content->applications) {
    if (app.process_id == getpid()) {
      own = app;
      break;
    }
  }
  {
    ShareableContentCache& c = Cache();
    std::scoped_lock lock(c.mu);
    if (c.generation == job.generation) {
      c.displays = content->displays;
      c.own_application = own;
    }
  }
  std::optional<cap::Display> display = FindDisplayByID(content->displays, job.display_id);
  if (!display) {
    if (job.source) return job.group->Leave();
    display = content->displays.front();
  }
  StartScreenshot(*display, own, job);
}

using mivo::vision::native::CaptureEnd;

MivoImageRef CaptureDisplayOrThrow(std::uint32_t display_id, DispatchClock::time_point deadline,
                                   std::int32_t* cancel, double scale,
                                   std::optional<macshim::desktop::Rect> source, CaptureEnd& end) {
  static std::once_flag registered;
  std::call_once(registered, RegisterDisplayReconfigurationCallback);
  std::optional<std::vector<cap::Display>> displays;
  std::optional<cap::Application> own;
  CaptureJob job;
  {
    ShareableContentCache& c = Cache();
    std::scoped_lock lock(c.mu);
    displays = c.displays;
    own = c.own_application;
    job.generation = c.generation;
  }
  job.display_id = display_id;
  job.source = source;
  job.scale = scale;
  job.slot = std::make_shared<CaptureSlot>();
  job.group = DispatchGroup::Make();
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.group->Enter();
  std::optional<cap::Display> cached = displays ? FindDisplayByID(*displays, display_id) : std::nullopt;
  try {
    if (cached) {
      StartScreenshot(*cached, own, job);
    } else {
      cap::GetShareableContent([job](std::optional<cap::ShareableContent> content, const std::string&) {
        ShareableContentArrived(content, job);
      });
    }
  } catch (const std::exception&) {
    job.group->Leave();  // nothing was asked for: the capture ends without an image
  }
  if (!job.group->WaitUntil(deadline, cancel)) {
    const bool canceled = cancel != nullptr && std::atomic_ref<std::int32_t>(*cancel).load() != 0;
    end = canceled ? CaptureEnd::kCanceled : CaptureEnd::kTimedOut;
    {
      std::scoped_lock lock(job.slot->mu);
      job.slot->timed_out = true;
    }
    job.cancel->store(true);
    job.group->Notify([slot = job.slot] {
      std::scoped_lock lock(slot->mu);
      macshim::bitmap::ImageRelease(slot->image);
      slot->image = nullptr;
    });
    return nullptr;
  }
  std::scoped_lock lock(job.slot->mu);
  macshim::bitmap::ImageRef image = job.slot->image;
  job.slot->image = nullptr;
  end = image != nullptr ? CaptureEnd::kCaptured : CaptureEnd::kFailed;
  return reinterpret_cast<MivoImageRef>(image);
}

// A capture that cannot be made for want of memory is one that failed.
MivoImageRef CaptureDisplay(std::uint32_t display_id, DispatchClock::time_point deadline, std::int32_t* cancel,
                            double scale, std::optional<macshim::desktop::Rect> source,
                            CaptureEnd* end = nullptr) noexcept {
  CaptureEnd ended = CaptureEnd::kFailed;
  MivoImageRef image = nullptr;
  try {
    image = CaptureDisplayOrThrow(display_id, deadline, cancel, scale, source, ended);
  } catch (const std::exception&) {
    ended = CaptureEnd::kFailed;
  }
  if (end != nullptr) *end = ended;
  return image;
}

gfx::DisplayId ChooseDisplay(const MivoRect& rect) {
  static std::once_flag first_query;
  std::call_once(first_query, [] { gfx::MainDisplayId(); });
  const auto ids = gfx::DisplaysWithRect({rect.x, rect.y, rect.width, rect.height}, 32);
  return ids.empty() ? gfx::MainDisplayId() : ids.front();
}

}  // namespace

MivoImageRef MivoCaptureScreen() {
  return CaptureDisplay(gfx::MainDisplayId(), DeadlineAfter(5000), nullptr, 1, std::nullopt);
}

MivoImageRef MivoCaptureDisplayContaining(MivoRect rect, MivoRect* display_bounds, std::int64_t timeout_ms) {
  return mivo::vision::native::CaptureDisplayContaining(rect, display_bounds, DeadlineAfter(timeout_ms), nullptr);
}

namespace mivo::vision::native {

MivoImageRef CaptureDisplayContaining(MivoRect rect, MivoRect* display_bounds, DispatchClock::time_point deadline,
                                      std::int32_t* cancel, CaptureEnd* end) {
  const gfx::DisplayId id = ChooseDisplay(rect);
  const auto b = gfx::DisplayBounds(id);
  if (display_bounds != nullptr) *display_bounds = {b.x, b.y, b.width, b.height};
  return CaptureDisplay(id, deadline, cancel, 1, std::nullopt, end);
}

}  // namespace mivo::vision::native

MivoImageRef MivoCaptureRectAtScale(MivoRect rect, double scale, MivoRect* captured, std::int64_t timeout_ms) {
  const gfx::DisplayId id = ChooseDisplay(rect);
  const auto b = gfx::DisplayBounds(id);
  // The intersection with the display, grown to whole points.
  const double x0 = std::max(rect.x, b.x), y0 = std::max(rect.y, b.y);
  const double x1 = std::min(rect.x + rect.width, b.x + b.width), y1 = std::min(rect.y + rect.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return nullptr;
  const MivoRect clipped{std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0)};
  if (captured != nullptr) *captured = clipped;
  return CaptureDisplay(id, DeadlineAfter(timeout_ms), nullptr, scale,
                        macshim::desktop::Rect{clipped.x - b.x, clipped.y - b.y, clipped.width, clipped.height});
}

MivoImageRef MivoCaptureRect(MivoRect rect, MivoRect* captured, std::int64_t timeout_ms) {
  return MivoCaptureRectAtScale(rect, 1, captured, timeout_ms);
}

TextResultRecord* MivoReadLines(MivoRect rect, double scale, std::int32_t accurate, std::int64_t timeout_ms) {
  const auto deadline = mivo::vision::native::DeadlineAfter(timeout_ms);
  MivoRect captured{};
  MivoImageRef image = MivoCaptureRectAtScale(rect, scale, &captured, timeout_ms);
  if (image == nullptr) return nullptr;
  TextResultRecord* result = nullptr;
  try {
    result = mivo::vision::native::ReadLinesInImage(reinterpret_cast<macshim::bitmap::ImageRef>(image), accurate != 0,
                                                    std::nullopt, deadline, nullptr, captured);
  } catch (const std::exception&) {
    // out of memory: a failed read
  }
  MivoImageRelease(image);
  return result;
}
