// Element detection: rectangle detection and fast text recognition run side
// by side on one capture of a display.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/adapter/vision/linereader_native.hpp"
#include "internal/adapter/vision/vision_native.hpp"

namespace vis = macshim::vision;
namespace bmp = macshim::bitmap;

namespace {

using mivo::vision::native::DispatchClock;
using mivo::vision::native::DispatchGroup;

struct Entry {
  vis::NormalizedRect box;
  double score;
  bool is_text;
  std::string label;
};

// What both requests and the waiter share; each request writes only its
// own holder, and the waiter reads them once the group has finished.
struct Holders {
  std::vector<vis::RectangleObservation> rectangles;
  std::vector<vis::TextObservation> texts;
};

VisionResultRecord* Build(const std::vector<Entry>& entries, const MivoRect& display, double image_w, double image_h) {
  auto* result = static_cast<VisionResultRecord*>(std::calloc(1, sizeof(VisionResultRecord)));
  if (result == nullptr || entries.empty()) return result;
  auto* regions = static_cast<VisionRegionRecord*>(std::calloc(entries.size(), sizeof(VisionRegionRecord)));
  if (regions == nullptr) return result;
  const double scale_x = image_w / display.width, scale_y = image_h / display.height;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    VisionRegionRecord& r = regions[i];
    r.x = display.x + e.box.x * image_w / scale_x;
    r.y = display.y + (1 - e.box.y - e.box.height) * image_h / scale_y;
    r.width = e.box.width * image_w / scale_x;
    r.height = e.box.height * image_h / scale_y;
    r.score = e.score;
    r.isText = e.is_text ? 1 : 0;
    r.label = mivo::strutil::MallocCopy(e.label);
  }
  result->regions = regions;
  result->count = static_cast<std::int32_t>(entries.size());
  return result;
}

// Performs one request on its own reference to the image as one of the
// process's recognitions, inside the group; keep receives its results. A
// request that fails, running out of memory included, contributes nothing;
// one canceled before its turn came never runs.
template <class R, class Keep>
void PerformInGroup(const std::shared_ptr<R>& request, bmp::ImageRef image, const std::shared_ptr<DispatchGroup>& group,
                    Keep keep) {
  group->Enter();
  bmp::ImageRef own = bmp::ImageRetain(image);
  mivo::vision::native::Recognitions().Submit(
      [request] { return request->Canceled(); },
      [request, own, group, keep](bool granted) {
        try {
          std::string error;
          if (granted && !request->Canceled() && vis::Perform(own, {request}, &error) && request->Results()) {
            keep(*request->Results());
          }
        } catch (const std::exception&) {
        }
        bmp::ImageRelease(own);
        group->Leave();
      });
}

VisionResultRecord* Empty() { return static_cast<VisionResultRecord*>(std::calloc(1, sizeof(VisionResultRecord))); }

// An empty record that tells the detection ran out of the limit of
// limit_ms: the requests' (1) or the capture's (2).
VisionResultRecord* TimedOut(std::int32_t how, std::int32_t limit_ms) {
  VisionResultRecord* result = Empty();
  if (result != nullptr) {
    result->timedOut = how;
    result->timedOutMS = limit_ms;
  }
  return result;
}

// An empty record that tells the display could not be captured.
VisionResultRecord* CaptureFailed() {
  VisionResultRecord* result = Empty();
  if (result != nullptr) result->captureFailed = 1;
  return result;
}

// The detection, ending by until (when given) or once cancel is raised.
VisionResultRecord* Detect(MivoRect region, const VisionRequestRecord& request,
                           std::optional<DispatchClock::time_point> until, std::int32_t* cancel) {
  using mivo::vision::native::CaptureEnd;
  const auto own_capture_until = mivo::vision::native::DeadlineAfter(request.captureTimeoutMS);
  const auto capture_until = until ? std::min(own_capture_until, *until) : own_capture_until;
  MivoRect display{};
  CaptureEnd ended = CaptureEnd::kFailed;
  MivoImageRef captured =
      mivo::vision::native::CaptureDisplayContaining(region, &display, capture_until, cancel, &ended);
  if (captured == nullptr) {
    // A capture that ran out of the call's own time or was cancelled
    // answers as the call's time-out or cancel does.
    if (ended == CaptureEnd::kFailed) return CaptureFailed();
    const bool own_limit = ended == CaptureEnd::kTimedOut && capture_until == own_capture_until;
    return own_limit ? TimedOut(2, request.captureTimeoutMS) : Empty();
  }
  auto image = reinterpret_cast<bmp::ImageRef>(captured);
  const double image_w = bmp::ImageWidth(image), image_h = bmp::ImageHeight(image);
  if (!(display.width > 0) || !(display.height > 0)) {
    MivoImageRelease(captured);
    return CaptureFailed();
  }
  auto holders = std::make_shared<Holders>();
  auto group = DispatchGroup::Make();
  std::vector<std::shared_ptr<vis::Request>> running;
  if (request.detectRectangles != 0) {
    auto rect = std::make_shared<vis::RectangleRequest>();
    rect->maximum_observations = request.rectangleMaxCandidates;
    rect->minimum_size = static_cast<float>(request.rectangleMinSize);
    rect->minimum_aspect_ratio = static_cast<float>(request.rectangleMinAspect);
    rect->maximum_aspect_ratio = static_cast<float>(request.rectangleMaxAspect);
    running.push_back(rect);
    PerformInGroup(rect, image, group, [holders](const auto& found) { holders->rectangles = found; });
  }
  if (request.detectText != 0) {
    auto text = std::make_shared<vis::TextRequest>();
    text->recognition_level = vis::RecognitionLevel::kFast;
    text->uses_language_correction = false;
    running.push_back(text);
    PerformInGroup(text, image, group, [holders](const auto& found) { holders->texts = found; });
  }
  MivoImageRelease(captured);
  const auto own_deadline = mivo::vision::native::DeadlineAfter(request.requestTimeoutMS);
  const auto deadline = until ? std::min(own_deadline, *until) : own_deadline;
  if (!group->WaitUntil(deadline, cancel)) {
    // The requests stop in the background and let go of their image; those
    // still waiting for their turn let go now.
    for (const auto& r : running) r->Cancel();
    mivo::vision::native::Recognitions().Prune();
    const bool canceled = cancel != nullptr && std::atomic_ref<std::int32_t>(*cancel).load() != 0;
    return !canceled && deadline == own_deadline ? TimedOut(1, request.requestTimeoutMS) : Empty();
  }
  std::vector<Entry> entries;
  for (const auto& r : holders->rectangles) entries.push_back({r.bounding_box, r.confidence, false, ""});
  for (const auto& obs : holders->texts) {
    auto top = obs.TopCandidates(1);
    const std::string str = top.empty() ? std::string() : top[0]->String();
    bool split = false;
    if (!top.empty() && request.wordLevel != 0 && !str.empty()) {
      for (const auto& w : mivo::vision::native::SplitWords(str)) {
        auto box = top[0]->BoundingBoxForRange(w.start, w.length);
        if (!box || !(box->width > 0) || !(box->height > 0)) continue;
        entries.push_back({*box, obs.confidence, true, str.substr(w.start, w.length)});
      }
      split = true;
    }
    if (!split) entries.push_back({obs.bounding_box, obs.confidence, true, str});
  }
  return Build(entries, display, image_w, image_h);
}

}  // namespace

VisionResultRecord* MivoDetectElements(MivoRect region, VisionRequestRecord request) {
  return MivoDetectElementsWithin(region, request, -1, nullptr);
}

VisionResultRecord* MivoDetectElementsWithin(MivoRect region, VisionRequestRecord request, std::int64_t timeout_ms,
                                             std::int32_t* cancel) {
  std::optional<DispatchClock::time_point> until;
  if (timeout_ms >= 0) until = mivo::vision::native::DeadlineAfter(timeout_ms);
  try {
    return Detect(region, request, until, cancel);
  } catch (const std::exception&) {
    return Empty();  // out of memory: nothing detected
  }
}

void MivoFreeVisionResult(VisionResultRecord* result) {
  if (result == nullptr) return;
  for (std::int32_t i = 0; i < result->count; ++i) std::free(result->regions[i].label);
  std::free(result->regions);
  std::free(result);
}
