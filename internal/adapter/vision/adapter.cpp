// The adapter record, its options, capture, health and the detectors.
#include "internal/adapter/vision/adapter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "internal/adapter/vision/cancelwatch.hpp"
#include "internal/adapter/vision/contour/contour.hpp"
#include "internal/adapter/vision/frame/canceled.hpp"
#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/adapter/vision/regions.hpp"
#include "internal/adapter/vision/segment/segment.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::vision {

namespace {

// Puts the context's own error in as the cause, so callers test for one code and can still read
// why the context ended.
derrors::Error OperationCanceled(const derrors::Error& cause) {
  return derrors::Error(derrors::kContextCanceled, "operation canceled", cause);
}

// Gives the corner form, for example (10,20)-(110,70).
std::string RectText(const geom::Rect& r) {
  return textfmt::Sprintf("(%d,%d)-(%d,%d)", r.min.x, r.min.y, r.max.x, r.max.y);
}

// A whole number of points toward zero, held to what a rectangle carries.
int Trunc(double v) {
  // A NaN would pass through clamp unchanged, and converting it to int is undefined, so it becomes
  // 0 first. Otherwise -3.7 gives -3, and 1e12 or infinity gives the limit, 1073741824.
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 1 << 30;
  return static_cast<int>(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

// The region a detector reads: rect with its corners in order.
Result<geom::Rect> DetectionRegion(const ctx::Context& c, geom::Rect rect, const char* name) {
  // Comes before the rectangle is looked at, so an ended context is reported even when the
  // rectangle is empty as well.
  if (auto err = c.Err()) return derrors::Fail(OperationCanceled(*err));
  // The corners may come in either order: (50,80)-(10,20) becomes (10,20)-(50,80).
  geom::Rect r{{std::min(rect.min.x, rect.max.x), std::min(rect.min.y, rect.max.y)},
               {std::max(rect.min.x, rect.max.x), std::max(rect.min.y, rect.max.y)}};
  // With the corners sorted neither side can be negative, so equal edges are the whole test for an
  // empty region. The message shows the rectangle as the caller gave it.
  if (r.min.x == r.max.x || r.min.y == r.max.y) {
    return derrors::Failf(derrors::kActionFailed, "%s detection needs a region to read; %s is empty", name,
                          RectText(rect));
  }
  return r;
}

}  // namespace

// A captured picture with what is needed to place finds on the screen. The origin is the captured
// area's top left corner in points, the region is the ordered rectangle asked for, which can be
// smaller than the picture, and the scale is picture pixels per point.
struct Adapter::DetectionFrame {
  image::ImagePtr image;
  geom::Point origin;
  geom::Rect region;
  double scale = 1;
};

Option WithLinesHelper(std::string name) {
  return [name = std::move(name)](Adapter& a) { a.lines_helper_ = name; };
}

Option WithClock(clock::ClockPtr clock) {
  return [clock = std::move(clock)](Adapter& a) { a.clock_ = clock::OrReal(clock); };
}

Option WithHelperExecutable(std::string path) {
  return [path = std::move(path)](Adapter& a) { a.helper_executable_ = path; };
}

// Stored as given; DetectElements brings it into range when it builds a request.
Option WithDetectionCaptureTimeout(std::chrono::milliseconds timeout) {
  return [timeout](Adapter& a) { a.detection_capture_timeout_ = timeout; };
}

// Options run in order over the constructor's defaults, so a later one overrides an earlier one
// for the same setting. An empty function is skipped, since calling it would throw.
std::shared_ptr<ports::VisionPort> NewAdapter(logging::LoggerPtr logger, std::vector<Option> options) {
  auto adapter = std::make_shared<Adapter>(std::move(logger));
  for (const Option& option : options) {
    if (option) option(*adapter);
  }
  return adapter;
}

Adapter::Adapter(logging::LoggerPtr logger)
    : logger_(logging::OrDiscard(std::move(logger))->Named("vision")), clock_(clock::Real()) {}

// The time a capture may take: 5000 ms without a deadline, otherwise what is left of it. An ended
// context is an error and not a short time.
Result<std::int64_t> CaptureTimeoutMS(const ctx::Context& c) {
  if (auto err = c.Err()) return derrors::Fail(OperationCanceled(*err));
  auto deadline = c.Deadline();
  if (!deadline) return 5000;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - ctx::Clock::now()).count();
  // The cast above drops fractions, so 2.9 ms left gives 2. With 0.4 ms left, or a deadline that
  // passed just after the check, the answer is 1 and never 0 or less.
  return std::max<std::int64_t>(left, 1);
}

// Turns two corners into an origin and a size: (10,20)-(110,70) becomes x 10, y 20, width 100,
// height 50.
MivoRect ToNative(const geom::Rect& r) {
  return {static_cast<double>(r.min.x), static_cast<double>(r.min.y), static_cast<double>(r.Dx()),
          static_cast<double>(r.Dy())};
}

// Draws the picture into a buffer of four bytes per pixel and has it resampled by the factor,
// where 1 or less means 1. The picture stays the caller's, to be released whether this succeeds or
// fails.
Result<image::ImagePtr> ImageToFrame(MivoImageRef picture, int factor) {
  const int w = MivoImageWidth(picture), h = MivoImageHeight(picture);
  if (w <= 0 || h <= 0) return derrors::Failf(derrors::kInternal, "captured screen image has zero size");
  // Each side is widened before multiplying, so the byte count of a large picture does not
  // overflow an int.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  // A picture in another colour model is drawn through device RGB.
  MivoBitmapContext* context =
      MivoCreateBGRABitmapContext(buf.data(), w, h, static_cast<std::size_t>(w) * 4, kMivoColorSpaceRGB);
  if (context == nullptr) return derrors::Failf(derrors::kInternal, "failed to create bitmap context");
  MivoContextDrawImage(context, picture, w, h);
  // The context only drew into buf, which this function owns, so the pixels remain for the
  // resampling.
  MivoContextRelease(context);
  auto frame = frame::Resample(buf, 4 * w, w, h, frame::kChannelsBGRA, std::max(1, factor));
  if (!frame) return derrors::Fail(frame.error());
  return std::make_shared<const image::Image>(std::move(*frame));
}

// Takes the whole screen at full size. The context is not consulted, so a caller that must stop on
// a cancel checks it first, as Health does.
Result<image::ImagePtr> Adapter::CaptureScreen(const ctx::Context&) {
  MivoImageRef picture = MivoCaptureScreen();
  if (picture == nullptr) return derrors::Failf(derrors::kInternal, "failed to capture screen");
  auto frame = ImageToFrame(picture, 1);
  // Released before the frame is examined, so a failed conversion does not leak the picture.
  MivoImageRelease(picture);
  return frame;
}

// Makes a real capture and throws the picture away; a failure is returned with the capture's error
// as its cause.
Status Adapter::Health(const ctx::Context& c) {
  if (auto err = c.Err()) return derrors::Fail(OperationCanceled(*err));
  auto probe = CaptureScreen(c);
  if (!probe) {
    return derrors::Fail(derrors::Error(derrors::kInternal, "vision framework health check failed", probe.error()));
  }
  return {};
}

// The time counts from the start the caller passes, so for a display capture it includes the
// region attempt that came before.
void Adapter::LogCapture(const char* path, std::chrono::steady_clock::time_point start, const image::Image& frame) {
  logger_->Debug("Captured detection frame", logging::String("path", path),
                 logging::Duration("duration", std::chrono::steady_clock::now() - start),
                 logging::Int("width", frame.width), logging::Int("height", frame.height));
}

// Tries to capture just the region, reduced to about one pixel per point, and falls back to the
// whole display around it at full resolution. The two ways differ in origin and scale; both go
// into the returned frame, so the detectors need not know which was used. A picture that was
// captured but cannot be converted is an error and does not lead to the fallback.
Result<Adapter::DetectionFrame> Adapter::CaptureDetectionFrame(const ctx::Context& c, geom::Rect rect,
                                                               const char* name) {
  auto region = DetectionRegion(c, rect, name);
  if (!region) return derrors::Fail(region.error());
  const auto start = std::chrono::steady_clock::now();
  auto timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  const MivoRect want = ToNative(*region);
  MivoRect captured{};
  if (MivoImageRef picture = MivoCaptureRect(want, &captured, *timeout)) {
    // Origin and scale come from the area the capture reports, not from the one asked for. The
    // minimum of 1 keeps the divisions below from dividing by zero.
    const int point_width = std::max(1, Trunc(captured.width));
    // Pixels per point, rounded to a whole reduction: 1600 pixels for 800 points gives 2. A ratio
    // such as 0.4 rounds to 0, which the clamp on the next line raises to 1.
    const double factor = std::round(static_cast<double>(MivoImageWidth(picture)) / point_width);
    auto frame = ImageToFrame(picture, static_cast<int>(std::clamp(factor, 1.0, 64.0)));
    MivoImageRelease(picture);
    if (!frame) return derrors::Fail(frame.error());
    LogCapture("region", start, **frame);
    // The scale is measured on the reduced frame: if 1600 pixels over 800 points came down to 800,
    // it is 1.
    return DetectionFrame{*frame, {Trunc(captured.x), Trunc(captured.y)}, *region,
                          static_cast<double>((*frame)->width) / point_width};
  }
  // Worked out anew because the first attempt used up part of the time; a context that ended
  // meanwhile stops here, before a second capture.
  timeout = CaptureTimeoutMS(c);
  if (!timeout) return derrors::Fail(timeout.error());
  MivoRect display{};
  MivoImageRef picture = MivoCaptureDisplayContaining(want, &display, *timeout);
  if (picture == nullptr) return derrors::Failf(derrors::kInternal, "failed to capture display");
  auto frame = ImageToFrame(picture, 1);
  MivoImageRelease(picture);
  if (!frame) return derrors::Fail(frame.error());
  LogCapture("display", start, **frame);
  // Nothing was reduced here, so 1800 pixels over a display 900 points high gives 2. A display
  // reported without a height gets 1 in place of a division by zero.
  const double scale = display.height > 0 ? (*frame)->height / display.height : 1;
  return DetectionFrame{*frame, {Trunc(display.x), Trunc(display.y)}, *region, scale};
}

namespace {

// The detector's rectangles (relative to the frame) as clickable elements
// of the source, clipped to the region read.
std::vector<element::ElementPtr> TargetElements(const geom::Point& origin, const geom::Rect& region,
                                                const std::vector<geom::Rect>& rects, const std::string& source) {
  std::vector<element::ElementPtr> out;
  for (const geom::Rect& r : rects) {
    // Only the origin is added, with no scaling: the detectors were given the scale and their
    // rectangles are taken as points. With origin (100,200), (10,10)-(50,30) becomes
    // (110,210)-(150,230).
    const geom::Rect moved{{r.min.x + origin.x, r.min.y + origin.y}, {r.max.x + origin.x, r.max.y + origin.y}};
    // A display capture shows more than was asked for, so finds outside the region are dropped and
    // those across its edge are cut.
    const geom::Rect clipped = moved.Intersect(region);
    if (clipped.Empty()) continue;
    // Built from the source and the clipped rectangle, as in contour-110-210-40-20, so the same
    // find in the same place gets the same id in the next detection. Two rectangles that clip to
    // the same area share one.
    const std::string id = textfmt::Sprintf("%s-%d-%d-%d-%d", source, clipped.min.x, clipped.min.y, clipped.Dx(),
                                            clipped.Dy());
    const element::Option options[] = {element::WithClickable(true), element::WithSource(source)};
    auto el = element::NewElement(id, clipped, "AXButton", std::span<const element::Option>(options));
    // A rectangle that NewElement refuses is left out, and the others are still returned.
    if (el) out.push_back(std::move(*el));
  }
  return out;
}

}  // namespace

Result<std::vector<element::ElementPtr>> Adapter::DetectContours(const ctx::Context& c, geom::Rect rect,
                                                                 const config::HintsContourConfig& s) {
  auto frame = CaptureDetectionFrame(c, rect, "contour");
  if (!frame) return derrors::Fail(frame.error());
  contour::Options o;
  o.edge_low_threshold = s.edge_low_threshold;
  o.edge_high_threshold = s.edge_high_threshold;
  o.min_target_width = s.min_target_width;
  o.min_target_height = s.min_target_height;
  o.max_target_width = s.max_target_width;
  o.max_target_height = s.max_target_height;
  o.flat_line_height = s.flat_line_height;
  o.container_height = s.container_height;
  o.same_center_slack = s.same_center_slack;
  o.square_icon_size = s.square_icon_size;
  o.square_icon_slack = s.square_icon_slack;
  // The detector borrows the image by plain pointer; the local frame keeps it alive for the call.
  auto rects = contour::Detect(c, frame->image.get(), frame->scale, o);
  if (!rects) return derrors::Fail(rects.error());
  return TargetElements(frame->origin, frame->region, *rects, "contour");
}

// Takes the same path as DetectContours, with the target settings handed on whole instead of field
// by field.
Result<std::vector<element::ElementPtr>> Adapter::DetectSegments(const ctx::Context& c, geom::Rect rect,
                                                                 const config::HintsSegmentConfig& s) {
  auto frame = CaptureDetectionFrame(c, rect, "segment");
  if (!frame) return derrors::Fail(frame.error());
  auto rects = segment::Detect(c, frame->image.get(), s.targets, frame->scale);
  if (!rects) return derrors::Fail(rects.error());
  return TargetElements(frame->origin, frame->region, *rects, "segment");
}

Result<std::vector<element::ElementPtr>> Adapter::DetectSegmentsAsRead(const ctx::Context& c, geom::Rect rect,
                                                                       const config::HintsSegmentConfig& s) {
  return DetectSegments(c, rect, s);
}

// Capture and recognition happen in one native call here, not through CaptureDetectionFrame. The
// regions that come back are filtered by kind and score, merged, held against the rectangle and
// then classified into elements. A timeout is a normal result that carries the limit, while a
// failed capture or an ended context is an error.
Result<ports::VisionElements> Adapter::DetectElements(const ctx::Context& c, geom::Rect rect,
                                                     const config::HintsVisionConfig& cfg, bool word_level) {
  if (auto err = c.Err()) return derrors::Fail(OperationCanceled(*err));
  auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
  VisionRequestRecord request;
  request.detectText = cfg.detect_text ? 1 : 0;
  request.detectRectangles = cfg.detect_rectangles ? 1 : 0;
  request.requestTimeoutMS = i32(cfg.request_timeout_ms);
  request.rectangleMaxCandidates = i32(cfg.rectangle_max_candidates);
  request.rectangleMinSize = cfg.rectangle_min_size;
  request.rectangleMinAspect = cfg.rectangle_min_aspect;
  request.rectangleMaxAspect = cfg.rectangle_max_aspect;
  request.wordLevel = word_level ? 1 : 0;
  // Clamped before narrowing, so a negative setting becomes 0 and one beyond 2147483647 ms stays
  // at that value.
  request.captureTimeoutMS = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(detection_capture_timeout_.count(), 0, std::numeric_limits<std::int32_t>::max()));
  // The caller's deadline bounds the whole detection, capture included, and
  // the engines stop when it passes or the context is cancelled. The budget
  // is rounded up, so that a detection cut short by it ends with the
  // context already past its deadline, which is then the answer.
  std::int64_t budget_ms = -1;
  if (const auto deadline = c.Deadline()) {
    // With 10.2 ms left the budget is 11; a deadline already passed gives 1 through the minimum
    // below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ctx::Clock::now()).count();
    budget_ms = std::max<std::int64_t>(left, 1);
  }
  VisionResultRecord* result = nullptr;
  {
    // Lives for this block only, so its flag is valid throughout the native call and the watch is
    // over before the result is read.
    CancelWatch watch(c);
    result = MivoDetectElementsWithin(ToNative(rect), request, budget_ms, watch.flag());
  }
  // Frees the record on every return below and does nothing for null. The labels go with the
  // record, which is why they are copied into strings.
  std::unique_ptr<VisionResultRecord, void (*)(VisionResultRecord*)> owned(result, MivoFreeVisionResult);
  // Asked before the result is examined, so an ended context wins over whatever came back, be it
  // null, a timeout or a list cut short.
  if (auto err = frame::DetectionCanceled(c, "vision detection")) return derrors::Fail(*err);
  if (result == nullptr) return ports::VisionElements{};
  if (result->captureFailed != 0) return derrors::Failf(derrors::kInternal, "failed to capture display");
  if (result->timedOut != 0) {
    // No elements, as for an empty screen, but said: the screen may well
    // show what a longer time limit would have found.
    const bool capture = result->timedOut == 2;
    // The limit reported is that of the stage that ran out, so the warning and the caller name the
    // setting that applied.
    const std::int64_t limit_ms = capture ? detection_capture_timeout_.count() : cfg.request_timeout_ms;
    logger_->Warn("Vision detection timed out", logging::Int("timeout_ms", limit_ms),
                  logging::String("stage", capture ? "capture" : "recognition"));
    return ports::VisionElements{{}, limit_ms};
  }
  if (result->count <= 0) return ports::VisionElements{};
  std::vector<DetectedRegion> kept;
  for (std::int32_t i = 0; i < result->count; ++i) {
    const VisionRegionRecord& r = result->regions[i];
    const bool text = r.isText != 0;
    if ((text && !cfg.detect_text) || (!text && !cfg.detect_rectangles)) continue;
    // Written as a negated comparison so that a NaN score is dropped; testing for less than the
    // minimum would keep it.
    if (!(r.score >= cfg.minimum_confidence)) continue;
    DetectedRegion region;
    // The far corner is added up before it is truncated: x 10.6 with width 5.6 ends at 16.2 and
    // gives 10 to 16, where a truncated width would end at 15.
    region.bounds = {{Trunc(r.x), Trunc(r.y)}, {Trunc(r.x + r.width), Trunc(r.y + r.height)}};
    region.label = r.label != nullptr ? r.label : "";
    region.score = r.score;
    region.is_text = text;
    kept.push_back(std::move(region));
  }
  auto merged = MergeRegions(kept, cfg.merge_iou_threshold);
  // Done after merging, so a region outside the rectangle can still join one inside. Regions that
  // overlap it keep their full bounds, unlike the clipped ones of TargetElements.
  std::erase_if(merged, [&](const DetectedRegion& r) { return !r.bounds.Overlaps(rect); });
  ClassifierConfig classify;
  classify.button_min_confidence = cfg.button_min_confidence;
  classify.button_min_aspect = cfg.button_min_aspect;
  classify.button_max_aspect = cfg.button_max_aspect;
  classify.button_icon_max_size = static_cast<double>(cfg.button_icon_max_size);
  classify.link_min_aspect = cfg.link_min_aspect;
  classify.link_max_height = static_cast<double>(cfg.link_max_height);
  classify.link_min_width = static_cast<double>(cfg.link_min_width);
  classify.image_min_size = static_cast<double>(cfg.image_min_size);
  classify.checkbox_max_size = static_cast<double>(cfg.checkbox_max_size);
  classify.generic_clickable_min_confidence = cfg.generic_clickable_min_confidence;
  const RegionClassifier classifier(classify, ClassifierRolesFor("darwin"));
  RegionElements out = ElementsFromRegions(merged, classifier);
  // The raw count is from before the filters, so a gap between it and the elements also covers
  // regions dropped by kind, score or place.
  logger_->Debug("Vision detection complete", logging::Int("raw_regions", result->count),
                 logging::Int("merged_elements", static_cast<std::int64_t>(out.elements.size())),
                 logging::Int("skipped_regions", out.skipped));
  // The empty second value says that no limit was hit; the timeout return above puts the
  // milliseconds there.
  return ports::VisionElements{std::move(out.elements), std::nullopt};
}

}  // namespace mivo::vision
