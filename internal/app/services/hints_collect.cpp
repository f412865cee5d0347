// Collection for the hint service: strategy resolution, the element filter,
// the side sources, the recognition strategies and their detection
// rectangle.
#include <chrono>
#include <mutex>

#include "internal/app/services/hints.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/domain/element/roles.hpp"

namespace mivo::services {
namespace {

using Clock = std::chrono::steady_clock;

// Role overrides are resolved against this fixed name, whatever the host.
constexpr std::string_view kPlatform = "darwin";
// The segment strategy has this fixed limit, while the contour strategy reads its limit from the
// settings.
constexpr std::chrono::seconds kSegmentTimeLimit{2};

bool HasRole(const std::vector<element::Role>& roles, const element::Role& role) {
  for (const element::Role& r : roles) {
    if (r == role) return true;
  }
  return false;
}

}  // namespace

// Works in a fixed order: application, filter, strategy and scope, refusals, then the scan. The
// settings snapshot is taken once, so a concurrent UpdateConfig cannot mix old and new values
// within one collection.
Result<HintService::Collected> HintService::Collect(const ctx::Context& c, CollectRequest request) {
  const Settings settings = Snapshot();

  std::string bundle_id = request.bundle_id;
  if (bundle_id.empty() && accessibility_ != nullptr) {
    // A failed lookup is not fatal: the id stays empty and the settings are resolved with that
    // empty id.
    if (Result<std::string> focused = accessibility_->FocusedAppBundleID(c)) {
      bundle_id = *focused;
    } else {
      logger_->Debug("Failed to get focused app bundle ID for hints roles",
                     logging::Err(focused.error()));
    }
  }

  std::optional<ports::ElementFilter> filter =
      HintFilter(bundle_id, request.roles, request.text_terms, *settings);
  // No requested role applies, so the result is empty without an error. This comes before the
  // refusals below, so such a request succeeds even where they would have rejected it.
  if (!filter) return Collected{{}, bundle_id, std::nullopt, std::nullopt};
  filter->read_element_state = request.read_element_state;

  const config::HintsConfig merged = config::MergedForApp(*settings, bundle_id);
  // The request wins over the application's merged settings. The strategy must be settled before
  // the checks below, since they depend on the resolved name and not on the requested one.
  const std::string strategy = !request.strategy.empty() ? request.strategy : merged.strategy;
  const std::string scope =
      !request.capture_scope.empty() ? request.capture_scope : merged.capture_scope;

  if (request.split_word && strategy != kStrategyVision) {
    return derrors::Fail(derrors::New(
        derrors::kInvalidInput, "--split-word is only supported when resolved strategy is 'vision'"));
  }
  // Refuses before any capture is made. Without a vision port nothing would be captured, so the
  // request may continue and yields side-source elements only.
  if (request.overlay_drawn && IsCaptureStrategy(strategy) && vision_ != nullptr &&
      !vision_->CaptureExcludesOwnWindows()) {
    return derrors::Failf(derrors::kNotSupported,
                          "the %s strategy cannot scan while a mode is on screen here, because "
                          "the capture would read Mivo's own overlay",
                          strategy);
  }

  std::vector<element::ElementPtr> elements;
  std::optional<std::int64_t> timed_out_ms;
  derrors::MaybeError failed;
  if (!IsCaptureStrategy(strategy)) {
    // Here the accessibility port is the only source, so its absence is an error. The capture
    // strategies merely lose their side sources without it.
    if (accessibility_ == nullptr) {
      return derrors::Fail(*derrors::WrapAccessibilityFailed(
          derrors::New(derrors::kNotSupported, "no accessibility port"), "get clickable elements"));
    }
    const Clock::time_point start = Clock::now();
    Result<std::vector<element::ElementPtr>> found = accessibility_->ClickableElements(c, *filter);
    if (!found) {
      return derrors::Fail(*derrors::WrapAccessibilityFailed(found.error(), "get clickable elements"));
    }
    logger_->Debug("Accessibility scan finished", logging::Duration("duration", Clock::now() - start),
                   logging::Uint("count", found->size()));
    elements = std::move(*found);
  } else {
    Detection detection =
        strategy == kStrategyVision
            ? GenerateHintsVision(c, scope, request.region, *filter, settings->vision,
                                  request.split_word)
            : GenerateHintsFromPixels(c, scope, request.region, *filter, strategy, *settings);
    if (detection.err) {
      // A strict request drops the side-source elements along with the failure. Otherwise they are
      // kept below, and the reason travels in failed.
      if (request.strict) return derrors::Fail(*detection.err);
      DegradeCapture(c, strategy, *detection.err);
      failed = detection.err;
    }
    elements = std::move(detection.elements);
    timed_out_ms = detection.timed_out_ms;
  }

  if (elements.empty()) {
    logger_->Debug("No clickable elements found");
    // The timeout and failure are kept even with no elements, so the caller can tell an incomplete
    // scan from an empty screen.
    return Collected{{}, bundle_id, timed_out_ms, failed};
  }
  logger_->Debug("Found clickable elements", logging::Uint("count", elements.size()));
  return Collected{std::move(elements), bundle_id, timed_out_ms, failed};
}

// Builds the filter from the override, or from the application's clickable roles when there is
// none. An empty result means that roles were asked for but none can be used, and Collect then
// skips scanning.
std::optional<ports::ElementFilter> HintService::HintFilter(
    std::string_view bundle_id, const std::vector<std::string>& role_override,
    const std::vector<std::string>& text_terms, const config::HintsConfig& settings) const {
  std::vector<std::string> roles;
  std::size_t requested = 0;
  if (!role_override.empty()) {
    const element::RoleResolution resolution = element::ResolveRoles(role_override, kPlatform);
    // Counts the entries before resolution, so that the check further down can tell "nothing asked
    // for" from "nothing usable".
    requested = role_override.size();
    roles = resolution.native;
    logger_->Debug("Using override roles from activation options",
                   logging::Uint("requested", requested), logging::Uint("role_count", roles.size()));
    for (const std::string& reason : resolution.FatalMessages()) {
      logger_->Warn("Ignoring role filter entry", logging::String("reason", reason));
    }
  } else {
    requested = config::MergedForApp(settings, bundle_id).clickable_roles.size();
    roles = config::ClickableRolesForApp(settings, bundle_id);
    logger_->Debug("Resolved clickable roles for hints", logging::String("bundle_id", bundle_id),
                   logging::Uint("requested", requested), logging::Uint("role_count", roles.size()));
  }

  ports::ElementFilter filter = ports::DefaultElementFilter();
  for (std::string& role : roles) {
    if (!role.empty()) filter.roles.push_back(std::move(role));
  }
  // Three requested entries of which none resolves end here. With nothing requested, the filter
  // goes on with an empty role list, which the vision strategy treats as accepting any role.
  if (filter.roles.empty() && requested != 0) {
    logger_->Warn("No configured role applies on this platform; showing no hints",
                  logging::Uint("requested", requested));
    return std::nullopt;
  }
  filter.include_menubar = settings.include_menubar_hints;
  filter.additional_menubar_targets = settings.additional_menubar_hints_targets;
  filter.include_dock = settings.include_dock_hints;
  filter.include_notification_center = settings.include_nc_hints;
  filter.include_stage_manager = settings.include_stage_manager_hints;
  filter.include_pip = settings.include_pip_hints;
  filter.include_screen_capture = settings.include_screen_capture_hints;
  // The first term goes into three fields and the rest into the list: "save", "as", "pdf" gives
  // "save" for title, description and value, and "as", "pdf" for the list. The guard is needed
  // because front() and begin() + 1 require at least one term.
  if (!text_terms.empty()) {
    filter.title_contains = text_terms.front();
    filter.description_contains = text_terms.front();
    filter.value_contains = text_terms.front();
    filter.text_contains_list.assign(text_terms.begin() + 1, text_terms.end());
    logger_->Debug("Applying text filter", logging::Uint("term_count", text_terms.size()));
  }
  return filter;
}

// Collects the side sources for the capture strategies. A missing port or a failed scan gives an
// empty list, so it cannot stop the recognition that follows.
std::vector<element::ElementPtr> HintService::SupplementaryElements(
    const ctx::Context& c, const ports::ElementFilter& filter) const {
  if (accessibility_ == nullptr) return {};
  // Works on a copy, because the caller still needs the original roles to filter recognised
  // elements. Roles are cleared and window elements skipped, while the text terms and the
  // side-source switches stay in force.
  ports::ElementFilter side = filter;
  side.roles.clear();
  side.skip_window_elements = true;
  const Clock::time_point start = Clock::now();
  Result<std::vector<element::ElementPtr>> found = accessibility_->ClickableElements(c, side);
  if (!found) {
    logger_->Debug("Failed to get supplementary elements via AX", logging::Err(found.error()));
    return {};
  }
  logger_->Debug("Supplementary elements collected",
                 logging::Duration("duration", Clock::now() - start),
                 logging::Uint("count", found->size()));
  return std::move(*found);
}

HintService::Detection HintService::GenerateHintsVision(const ctx::Context& c,
                                                        std::string_view scope, geom::Rect region,
                                                        const ports::ElementFilter& filter,
                                                        const config::HintsVisionConfig& settings,
                                                        bool split_word) const {
  // The side sources come first, so each early return below still carries them.
  Detection out{SupplementaryElements(c, filter), std::nullopt, std::nullopt};
  // A missing port or missing bounds leaves err empty, so even a strict request then succeeds with
  // the side-source elements.
  if (vision_ == nullptr) {
    logger_->Warn("Vision strategy selected but vision port is unavailable");
    return out;
  }
  const std::optional<geom::Rect> bounds = ResolveDetectionBounds(c, scope, region);
  if (!bounds) return out;
  const Clock::time_point start = Clock::now();
  Result<ports::VisionElements> found = vision_->DetectElements(c, *bounds, settings, split_word);
  if (!found) {
    out.err = found.error();
    return out;
  }
  logger_->Debug("Vision detection finished", logging::Duration("duration", Clock::now() - start),
                 logging::Uint("count", found->elements.size()));
  // A timeout is not an error here: elements found so far are still added, with the limit reported
  // beside them.
  out.timed_out_ms = found->timed_out_ms;
  for (element::ElementPtr& el : found->elements) {
    if (el == nullptr) continue;
    // The role filter applies to recognised elements only; the side-source elements already in the
    // list are not checked again.
    if (filter.roles.empty() || HasRole(filter.roles, el->Role())) out.elements.push_back(std::move(el));
  }
  return out;
}

// Shares the pattern of GenerateHintsVision but does not filter by role. It leaves timed_out_ms
// empty, so a detection that fails is reported through err alone.
HintService::Detection HintService::GenerateHintsFromPixels(const ctx::Context& c,
                                                            std::string_view scope,
                                                            geom::Rect region,
                                                            const ports::ElementFilter& filter,
                                                            std::string_view strategy,
                                                            const config::HintsConfig& settings) const {
  Detection out{SupplementaryElements(c, filter), std::nullopt, std::nullopt};
  if (vision_ == nullptr) {
    logger_->Warn("Capture strategy selected but vision port is unavailable",
                  logging::String("strategy", strategy));
    return out;
  }
  const std::optional<geom::Rect> bounds = ResolveDetectionBounds(c, scope, region);
  if (!bounds) return out;
  // Collect sends only "contour" and "segment" here, so anything that is not contour means
  // segment.
  const bool contour = strategy == kStrategyContour;
  // Negative contour timeouts are raised to 0: a setting of 1500 gives 1.5 seconds and -5 gives 0.
  const std::chrono::nanoseconds limit =
      contour ? std::chrono::milliseconds(std::max<std::int64_t>(settings.contour.request_timeout_ms, 0))
              : std::chrono::nanoseconds(kSegmentTimeLimit);
  auto [limited, cancel] = ctx::WithTimeout(c, limit);
  const Clock::time_point start = Clock::now();
  Result<std::vector<element::ElementPtr>> found =
      contour ? vision_->DetectContours(limited, *bounds, settings.contour)
              : vision_->DetectSegments(limited, *bounds, settings.segment);
  // Called before the result is checked, so the derived context is released on success and failure
  // alike.
  cancel();
  if (!found) {
    out.err = found.error();
    return out;
  }
  logger_->Debug("Pixel detection finished", logging::String("strategy", strategy),
                 logging::Duration("duration", Clock::now() - start),
                 logging::Uint("count", found->size()));
  for (element::ElementPtr& el : *found) {
    if (el != nullptr) out.elements.push_back(std::move(el));
  }
  return out;
}

// Makes sure that a requested region is scanned even where it reaches outside the scope. A window
// spanning x 0 to 800 and a region spanning 700 to 1000 give 0 to 1000. Without scope bounds the
// region stands alone; without either there is nothing to scan.
std::optional<geom::Rect> HintService::ResolveDetectionBounds(const ctx::Context& c,
                                                              std::string_view scope,
                                                              geom::Rect region) const {
  const std::optional<geom::Rect> scoped = ScopeBounds(c, scope);
  if (region.Empty()) return scoped;
  if (!scoped) return region;
  return scoped->Union(region);
}

// Tries the focused window unless the scope is "screen", then falls back to the active screen. The
// result is empty only without a system port, or when the screen bounds cannot be read or are
// empty.
std::optional<geom::Rect> HintService::ScopeBounds(const ctx::Context& c,
                                                   std::string_view scope) const {
  if (system_ == nullptr) return std::nullopt;
  if (scope != kCaptureScopeScreen) {
    Result<ports::FocusedWindow> window = system_->FocusedWindowBounds(c);
    if (!window) {
      logger_->Warn("Could not read the focused window, scanning the whole screen instead",
                    logging::Err(window.error()));
    } else if (window->found) {
      // An empty result means that the window lies on no screen, so control falls through to the
      // screen bounds.
      if (std::optional<geom::Rect> clipped = ClipToScreens(c, window->bounds)) return clipped;
      logger_->Debug("Focused window is on no screen, scanning the whole screen");
    } else {
      logger_->Debug("No focused window, scanning the whole screen");
    }
  }
  Result<geom::Rect> screen = system_->ScreenBounds(c);
  if (!screen) {
    logger_->Warn("Failed to get screen bounds for detection", logging::Err(screen.error()));
    return std::nullopt;
  }
  if (screen->Empty()) return std::nullopt;
  return *screen;
}

std::optional<geom::Rect> HintService::ClipToScreens(const ctx::Context& c,
                                                     geom::Rect window) const {
  Result<std::vector<ports::Screen>> screens = system_->Screens(c);
  // An unreadable list and an empty one are handled alike: the window is returned uncut, since
  // there is nothing to clip it against.
  if (!screens || screens->empty()) {
    if (screens) {
      logger_->Debug("Could not list the screens, scanning the focused window uncut");
    } else {
      logger_->Debug("Could not list the screens, scanning the focused window uncut",
                     logging::Err(screens.error()));
    }
    return window;
  }
  geom::Rect clipped;
  // Joins the parts visible on each screen, relying on Union to ignore empty rectangles. With
  // screens spanning x 0 to 1920 and 1920 to 3840, a window from 1800 to 2200 stays whole; with
  // the first screen alone it becomes 1800 to 1920.
  for (const ports::Screen& screen : *screens) clipped = clipped.Union(window.Intersect(screen.bounds));
  if (clipped.Empty()) return std::nullopt;
  return clipped;
}

}  // namespace mivo::services
