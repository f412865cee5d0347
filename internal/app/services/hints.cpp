// The hint service's requests, labelling, generators and the one-time
// notice; collection lives in hints_collect.cpp.
#include "internal/app/services/hints.hpp"

#include <chrono>
#include <mutex>

#include "internal/config/appconfig.hpp"
#include "internal/domain/hint/labels.hpp"

namespace mivo::services {
namespace {

using Clock = std::chrono::steady_clock;

// Gives the key under which generators_ files a generator, so the constructor and UpdateGenerator
// spell a direction the same way.
std::string DirectionName(const hint::Generator& generator) {
  return std::string(hint::LabelDirectionString(generator.LabelDirection()));
}

}  // namespace

bool IsCaptureStrategy(std::string_view strategy) {
  // The match is exact, so an empty or unknown name is no capture strategy and Collect sends it
  // down the accessibility path.
  return strategy == kStrategyVision || strategy == kStrategyContour ||
         strategy == kStrategySegment;
}

HintService::HintService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                         std::shared_ptr<ports::OverlayPort> overlay,
                         std::shared_ptr<ports::SystemPort> system,
                         std::shared_ptr<hint::Generator> generator, logging::LoggerPtr logger,
                         config::HintsConfig config, std::shared_ptr<ports::VisionPort> vision)
    : BaseService(std::move(accessibility), std::move(overlay), std::move(system)),
      logger_(logging::OrDiscard(std::move(logger))->Named("service.hints")),
      vision_(std::move(vision)),
      config_(std::make_shared<const config::HintsConfig>(std::move(config))) {
  // A null generator leaves both the map and the default empty, and Label then fails until
  // UpdateGenerator supplies one. The map takes its copy of the pointer first, because the next
  // line moves it away.
  if (generator != nullptr) {
    generators_[DirectionName(*generator)] = generator;
    default_generator_ = std::move(generator);
  }
}

// A running task may call the failure callback of NotifyVisionUnavailable, which uses logger_, mu_
// and vision_notice_, so tasks must end while those members still exist.
HintService::~HintService() { notifications_.Wait(); }

std::unique_ptr<HintService> NewHintService(std::shared_ptr<ports::AccessibilityPort> accessibility,
                                            std::shared_ptr<ports::OverlayPort> overlay,
                                            std::shared_ptr<ports::SystemPort> system,
                                            std::shared_ptr<hint::Generator> generator,
                                            logging::LoggerPtr logger, config::HintsConfig config,
                                            std::shared_ptr<ports::VisionPort> vision) {
  return std::make_unique<HintService>(std::move(accessibility), std::move(overlay),
                                       std::move(system), std::move(generator), std::move(logger),
                                       std::move(config), std::move(vision));
}

// Copies the pointer, not the settings. UpdateConfig swaps in a new object and leaves the old one
// unchanged, so a scan can keep reading its snapshot after the lock is released.
HintService::Settings HintService::Snapshot() const {
  std::shared_lock lock(mu_);
  return config_;
}

Result<HintScan> HintService::GenerateHints(const ctx::Context& c, const HintRequest& request) {
  return Generate(c, request, false);
}

Result<HintScan> HintService::ProbeHints(const ctx::Context& c, const HintRequest& request) {
  return Generate(c, request, true);
}

// Runs Collect, then LabelElements. The strict flag serves two purposes: it turns a recognition
// failure into an error, and it asks elements to report their state.
Result<HintScan> HintService::Generate(const ctx::Context& c, const HintRequest& request, bool strict) {
  CollectRequest collect{.roles = request.roles,
                         .text_terms = request.text_terms,
                         .bundle_id = request.bundle_id,
                         .strategy = request.strategy,
                         .capture_scope = request.capture_scope,
                         .split_word = request.split_word,
                         .strict = strict,
                         .read_element_state = strict};
  Result<Collected> collected = Collect(c, std::move(collect));
  if (!collected) return derrors::Fail(collected.error());
  // The timeout and the failure reason are copied before the empty check, so a scan without hints
  // can still say why targets are missing.
  HintScan scan{{}, collected->timed_out_ms, collected->failed};
  // Leaving here means that a scan without elements succeeds even when there is no generator.
  if (collected->elements.empty()) return scan;
  // Passes the bundle id that Collect resolved, not the one in the request, which may be empty.
  // The label direction then belongs to the same application as the roles and strategy.
  Result<std::vector<hint::HintPtr>> labelled =
      LabelElements(c, collected->elements, collected->bundle_id, request.label_direction);
  if (!labelled) return derrors::Fail(labelled.error());
  scan.hints = std::move(*labelled);
  return scan;
}

Result<std::vector<element::ElementPtr>> HintService::SnapCandidates(const ctx::Context& c,
                                                                     const SnapScan& scan) {
  // The capture scope is left empty, so the configured one applies. With strict set, a failed
  // recognition is reported instead of leaving only side-source elements to snap to.
  Result<Collected> collected = Collect(c, CollectRequest{.roles = scan.roles,
                                                          .text_terms = scan.text,
                                                          .bundle_id = scan.bundle_id,
                                                          .strategy = scan.strategy,
                                                          .strict = true,
                                                          .region = scan.region,
                                                          .overlay_drawn = scan.overlay_drawn});
  if (!collected) return derrors::Fail(collected.error());
  return std::move(collected->elements);
}

// Picks the first direction that is not empty: the argument, the application's entry, the global
// setting, then "normal". For example, an empty argument with "reverse" for the application and
// "normal" globally gives "reverse".
Result<std::vector<hint::HintPtr>> HintService::LabelElements(
    const ctx::Context& c, std::span<const element::ElementPtr> elements,
    std::string_view bundle_id, std::string_view label_direction) {
  std::string direction(label_direction);
  if (direction.empty()) {
    // The lock keeps config_ from being replaced while app is in use. It must be released before
    // Label, which locks mu_ again through Generator; a thread must not lock a std::shared_mutex
    // that it already holds.
    std::shared_lock lock(mu_);
    const config::AppConfig* app = config::FindAppConfig(config_->app_configs, bundle_id);
    direction = app != nullptr && !app->label_direction.empty() ? app->label_direction
                                                                : config_->label_direction;
  }
  if (direction.empty()) direction = hint::LabelDirectionString(hint::LabelDirection::kNormal);
  return Label(c, elements, direction);
}

Result<std::vector<hint::HintPtr>> HintService::Label(const ctx::Context& c,
                                                      std::span<const element::ElementPtr> elements,
                                                      std::string_view label_direction) {
  // Holding a shared pointer keeps this generator alive through the whole call, even if
  // UpdateGenerator replaces it meanwhile.
  const std::shared_ptr<hint::Generator> generator = Generator(label_direction);
  if (generator == nullptr) {
    return derrors::Fail(*derrors::WrapInternalFailed(
        derrors::New(derrors::kHintGenerationFailed, "no hint generator"), "generate hints"));
  }
  const std::size_t max_hints = generator->MaxHints();
  // A limit of 0 gives no warning. The comparison also keeps the unsigned subtraction below from
  // wrapping: 30 elements with 26 labels logs 4 omitted.
  if (max_hints > 0 && max_hints < elements.size()) {
    logger_->Warn(
        "Clickable element count exceeds available hint key combinations; showing as many as possible",
        logging::Uint("element_count", elements.size()), logging::Uint("max_hints", max_hints),
        logging::Uint("omitted_count", elements.size() - max_hints));
  }
  const Clock::time_point start = Clock::now();
  Result<std::vector<hint::HintPtr>> hints = generator->Generate(c, elements);
  if (!hints) return derrors::Fail(*derrors::WrapInternalFailed(hints.error(), "generate hints"));
  // Logs the direction of the generator that ran, which differs from the requested one when
  // Generator fell back to the default.
  logger_->Debug("Hints generated", logging::Duration("duration", Clock::now() - start),
                 logging::Uint("element_count", elements.size()),
                 logging::Uint("hint_count", hints->size()),
                 logging::String("label_direction", DirectionName(*generator)));
  return hints;
}

Result<std::vector<hint::HintPtr>> HintService::LabelTargets(
    const ctx::Context& c, std::span<const modecmd::Target> targets, std::string_view bundle_id,
    std::string_view label_direction) {
  // One invalid target fails the whole call before anything is labelled.
  Result<std::vector<element::ElementPtr>> elements = TargetElements(targets);
  if (!elements) return derrors::Fail(elements.error());
  return LabelElements(c, *elements, bundle_id, label_direction);
}

Result<std::string> HintService::ReadText(const ctx::Context& c, geom::Rect rect) {
  if (vision_ == nullptr) {
    return derrors::Fail(derrors::New(derrors::kNotSupported, "text reading needs a vision backend"));
  }
  return vision_->ReadText(c, rect);
}

bool HintService::CaptureShowsOwnWindows() const {
  // Without a vision port there are no captures, so the answer is false.
  return vision_ != nullptr && !vision_->CaptureExcludesOwnWindows();
}

std::shared_ptr<hint::Generator> HintService::Generator(std::string_view label_direction) const {
  std::shared_lock lock(mu_);
  if (!label_direction.empty()) {
    // The map's transparent comparator (std::less<>) allows the lookup by string_view without
    // building a string. An unknown direction falls through to the default, which may be null.
    if (auto it = generators_.find(label_direction); it != generators_.end()) return it->second;
  }
  return default_generator_;
}

void HintService::UpdateGenerator(const ctx::Context&, std::shared_ptr<hint::Generator> generator) {
  if (generator == nullptr) {
    logger_->Warn("Attempted to set nil generator, ignoring");
    return;
  }
  // Read before the lock and before the pointer is moved into the map, since the log line after
  // the block still needs the name.
  const std::string direction = DirectionName(*generator);
  {
    std::unique_lock lock(mu_);
    // Replacing a default of the same direction keeps it identical to its map entry. With a
    // "normal" default, a new "reverse" generator is only filed and the default stays.
    if (default_generator_ == nullptr || DirectionName(*default_generator_) == direction) {
      default_generator_ = generator;
    }
    generators_[direction] = std::move(generator);
  }
  logger_->Debug("Hint generator updated", logging::String("direction", direction));
}

void HintService::UpdateConfig(config::HintsConfig config) {
  // The new object is built outside the lock, so writers hold mu_ only for the pointer swap. The
  // local pointer also lets the log line read the settings unlocked.
  auto settings = std::make_shared<const config::HintsConfig>(std::move(config));
  {
    std::unique_lock lock(mu_);
    config_ = settings;
  }
  logger_->Debug("Hints configuration updated",
                 logging::Bool("include_menubar", settings->include_menubar_hints),
                 logging::Bool("include_dock", settings->include_dock_hints),
                 logging::Bool("include_nc", settings->include_nc_hints),
                 logging::Bool("include_stage_manager", settings->include_stage_manager_hints),
                 logging::Bool("include_pip", settings->include_pip_hints),
                 logging::Bool("include_screen_capture", settings->include_screen_capture_hints));
}

void HintService::DegradeCapture(const ctx::Context& c, std::string_view strategy,
                                 const derrors::Error& err) {
  logger_->Warn("Failed to detect elements", logging::String("strategy", strategy),
                logging::Err(err));
  // Only a NOT_SUPPORTED error reaches the user as a notification. Other failures are just logged
  // here, and Collect passes them on in the failed field.
  if (derrors::IsNotSupported(err)) NotifyVisionUnavailable(c, err.Text());
}

void HintService::NotifyVisionUnavailable(const ctx::Context&, const std::string& text) {
  if (system_ == nullptr) return;
  {
    // Test and store share one exclusive lock, so two scans failing at once with the same text
    // start one notification. Only the latest text is remembered. The block must end before the
    // callback below can run, because that locks mu_ too.
    std::unique_lock lock(mu_);
    if (vision_notice_ == text) return;  // the user was told already
    vision_notice_ = text;
  }
  // The caller never waits for the notification, and its cancellation does
  // not stop it.
  const auto failed = [this, text](const derrors::Error& err) {
    logger_->Warn("Could not notify that the vision strategy is unavailable", logging::Err(err));
    std::unique_lock lock(mu_);
    // The comparison protects a different text that another scan stored in the meantime.
    if (vision_notice_ == text) vision_notice_.clear();  // the next failure tries again
  };
  // The task owns copies of the system pointer and the text, and uses a background context so that
  // the end of the request does not cancel it.
  auto started = notifications_.Go([system = system_, text, failed] {
    Status shown = system->ShowNotification(ctx::Context::Background(),
                                            std::string(kHintsNotificationTitle), text);
    if (!shown) failed(shown.error());
  });
  // When the task could not be started, the callback runs on the calling thread and clears the
  // stored text.
  if (!started) failed(started.error());
}

void HintService::WaitForNotifications() { notifications_.Wait(); }

}  // namespace mivo::services
