// The hint service: the one place where the elements of a hints session are
// found and labelled. Per request it resolves the collection strategy (the
// accessibility tree or one of three screen-recognition strategies) from the
// request's overrides and the per-application hints settings, builds the
// element filter, adds the side sources (menu bar, dock and the others) to
// the recognition strategies, degrades to those side sources when
// recognition is unavailable (telling the user once per distinct reason), and
// labels the result with the generator of the wanted label direction. It
// also labels supplied targets, reads the text of a rectangle and reports
// the health of its ports.
//
// Any task may call it; the mode handler does so under its own lock. The
// service's lock only guards its settings and generators and is never held
// across a port call. It owns no screen state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/services/base.hpp"
#include "internal/config/hints.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/domain/hint/hint.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::services {

// Collection strategies; any other name collects through the accessibility
// tree.
inline constexpr std::string_view kStrategyAXTree = "axtree";
inline constexpr std::string_view kStrategyVision = "vision";
inline constexpr std::string_view kStrategyContour = "contour";
inline constexpr std::string_view kStrategySegment = "segment";
// Capture scopes: "screen" scans the active screen, anything else the
// focused window clipped to the screens.
inline constexpr std::string_view kCaptureScopeScreen = "screen";
inline constexpr std::string_view kCaptureScopeWindow = "window";

// The title of the notification that recognition is unavailable.
inline constexpr std::string_view kHintsNotificationTitle = "mivo hints";

// Whether the strategy scans a capture of the screen.
bool IsCaptureStrategy(std::string_view strategy);

// One hints request. Empty texts and lists mean "as configured for the
// application".
struct HintRequest {
  std::vector<std::string> roles;       // role entries overriding clickable_roles
  std::vector<std::string> text_terms;  // the first filters title, description and value
  std::string bundle_id;                // empty: the focused application
  std::string strategy;
  std::string capture_scope;
  std::string label_direction;  // "normal" or "reverse"
  bool split_word = false;      // one element per recognised word (vision only)
};

// The hints of one scan. timed_out_ms: the time limit, in milliseconds,
// that a recognition strategy ran out of before it finished (the vision
// strategy's hints.vision.request_timeout_ms); its targets are then
// missing, not absent from the screen. None when the scan finished.
// failed: why a recognition strategy's scan failed (a screen capture that
// failed, say), when the hints were made without it; its targets are then
// missing too. None when the scan ran.
struct HintScan {
  std::vector<hint::HintPtr> hints;
  std::optional<std::int64_t> timed_out_ms;
  derrors::MaybeError failed;
};

// A request for snapping candidates.
struct SnapScan {
  std::vector<std::string> roles;
  std::vector<std::string> text;  // text terms
  std::string strategy;           // empty: as configured
  geom::Rect region;              // global screen points; empty: none
  bool overlay_drawn = false;     // a mode's overlay is on screen now
  std::string bundle_id;          // empty: the focused application
};

// One element per supplied target, in list order ("target-0", "target-1",
// ...; source "targets"), over the target's own rectangle wherever it lies:
// the mode's screen filter drops the ones off the active screen. The
// corners may be any 64-bit integers in either order and are computed
// without overflow; a target with a corner beyond the coordinates a screen
// rectangle can hold fails the whole list with INVALID_INPUT naming it.
Result<std::vector<element::ElementPtr>> TargetElements(std::span<const modecmd::Target> targets);

class HintService : public BaseService {
 public:
  // Files the generator under its label direction and makes it the
  // default. The vision port may be absent; so may the logger.
  HintService(std::shared_ptr<ports::AccessibilityPort> accessibility,
              std::shared_ptr<ports::OverlayPort> overlay,
              std::shared_ptr<ports::SystemPort> system,
              std::shared_ptr<hint::Generator> generator, logging::LoggerPtr logger,
              config::HintsConfig config, std::shared_ptr<ports::VisionPort> vision);
  // Waits for notifications still being posted.
  ~HintService();
  HintService(const HintService&) = delete;
  HintService& operator=(const HintService&) = delete;

  // Collects and labels. A failing recognition strategy falls back to the
  // side-source elements (with one notification per distinct reason). No
  // elements is no error; the scan tells whether it ran out of time.
  Result<HintScan> GenerateHints(const ctx::Context& c, const HintRequest& request);
  // As GenerateHints, but a failing recognition strategy is an error, and
  // elements are asked to report their state.
  Result<HintScan> ProbeHints(const ctx::Context& c, const HintRequest& request);
  // The elements a snap chooses from: collected as a probe would, unlabelled.
  Result<std::vector<element::ElementPtr>> SnapCandidates(const ctx::Context& c,
                                                          const SnapScan& scan);
  // Labels elements. An empty direction is the application's configured
  // label_direction, else "normal". More elements than labels: the extra
  // ones get none and a warning tells how many.
  Result<std::vector<hint::HintPtr>> LabelElements(const ctx::Context& c,
                                                   std::span<const element::ElementPtr> elements,
                                                   std::string_view bundle_id,
                                                   std::string_view label_direction);
  // Labels supplied targets (TargetElements), on screen or not.
  Result<std::vector<hint::HintPtr>> LabelTargets(const ctx::Context& c,
                                                  std::span<const modecmd::Target> targets,
                                                  std::string_view bundle_id,
                                                  std::string_view label_direction);
  // The text inside the rectangle; NOT_SUPPORTED "text reading needs a
  // vision backend" without a vision port.
  Result<std::string> ReadText(const ctx::Context& c, geom::Rect rect);
  // Whether captures would show the daemon's own windows.
  bool CaptureShowsOwnWindows() const;

  // The generator filed under the direction, else the default.
  std::shared_ptr<hint::Generator> Generator(std::string_view label_direction) const;
  // Files the generator under its direction; it becomes the default only
  // when there is none or the default has the same direction. Null is
  // ignored with a warning.
  void UpdateGenerator(const ctx::Context& c, std::shared_ptr<hint::Generator> generator);
  void UpdateConfig(config::HintsConfig config);

  // Blocks until notifications started so far were posted (shutdown, tests).
  void WaitForNotifications();

 private:
  struct CollectRequest {
    std::vector<std::string> roles;
    std::vector<std::string> text_terms;
    std::string bundle_id;
    std::string strategy;
    std::string capture_scope;
    bool split_word = false;
    bool strict = false;
    bool read_element_state = false;
    geom::Rect region;
    bool overlay_drawn = false;
  };
  struct Collected {
    std::vector<element::ElementPtr> elements;
    std::string bundle_id;  // the application the settings were taken for
    std::optional<std::int64_t> timed_out_ms;  // as HintScan's
    derrors::MaybeError failed;                // as HintScan's
  };
  // Elements a strategy produced, and its failure (elements may still hold
  // the side sources collected before it failed).
  struct Detection {
    std::vector<element::ElementPtr> elements;
    derrors::MaybeError err;
    std::optional<std::int64_t> timed_out_ms;  // as HintScan's
  };
  using Settings = std::shared_ptr<const config::HintsConfig>;

  Result<HintScan> Generate(const ctx::Context& c, const HintRequest& request, bool strict);
  Result<Collected> Collect(const ctx::Context& c, CollectRequest request);
  std::optional<ports::ElementFilter> HintFilter(std::string_view bundle_id,
                                                 const std::vector<std::string>& role_override,
                                                 const std::vector<std::string>& text_terms,
                                                 const config::HintsConfig& settings) const;
  std::vector<element::ElementPtr> SupplementaryElements(const ctx::Context& c,
                                                         const ports::ElementFilter& filter) const;
  Detection GenerateHintsVision(const ctx::Context& c, std::string_view scope, geom::Rect region,
                                const ports::ElementFilter& filter,
                                const config::HintsVisionConfig& settings, bool split_word) const;
  Detection GenerateHintsFromPixels(const ctx::Context& c, std::string_view scope,
                                    geom::Rect region, const ports::ElementFilter& filter,
                                    std::string_view strategy, const config::HintsConfig& settings) const;
  std::optional<geom::Rect> ResolveDetectionBounds(const ctx::Context& c, std::string_view scope,
                                                   geom::Rect region) const;
  std::optional<geom::Rect> ScopeBounds(const ctx::Context& c, std::string_view scope) const;
  std::optional<geom::Rect> ClipToScreens(const ctx::Context& c, geom::Rect window) const;
  void DegradeCapture(const ctx::Context& c, std::string_view strategy, const derrors::Error& err);
  void NotifyVisionUnavailable(const ctx::Context& c, const std::string& text);
  Result<std::vector<hint::HintPtr>> Label(const ctx::Context& c,
                                           std::span<const element::ElementPtr> elements,
                                           std::string_view label_direction);
  Settings Snapshot() const;

  logging::LoggerPtr logger_;
  std::shared_ptr<ports::VisionPort> vision_;
  mutable std::shared_mutex mu_;  // guards the four fields below
  std::map<std::string, std::shared_ptr<hint::Generator>, std::less<>> generators_;
  std::shared_ptr<hint::Generator> default_generator_;
  Settings config_;
  std::string vision_notice_;
  syncutil::TaskGroup notifications_;  // last: joined before the rest is destroyed
};

std::unique_ptr<HintService> NewHintService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                            std::shared_ptr<ports::OverlayPort> overlay,
                                            std::shared_ptr<ports::SystemPort> system,
                                            std::shared_ptr<hint::Generator> generator,
                                            logging::LoggerPtr logger, config::HintsConfig config,
                                            std::shared_ptr<ports::VisionPort> vision);

}  // namespace mivo::services
