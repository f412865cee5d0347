/*
 * Keeps the current configuration as shared pointers to immutable objects, so readers take a
 * snapshot under a short lock and go on using it after a newer one is stored. Loads run without
 * holding the lock. Only a result that passed validation is stored, and the paths that notify then
 * offer it to a copy of the watcher list, each watcher having a queue with one slot. Changes to
 * single values take another route: they edit the override file under a process-wide mutex and
 * leave the configuration in memory as it is until a later load.
 */
#include "internal/config/loader/service.hpp"

#include "internal/config/loader/internal.hpp"
#include "internal/config/loader/setfield.hpp"
#include "internal/config/validate.hpp"

namespace mivo::loader {
namespace {

// Serialises every change of an override file in this process, from reading
// it to replacing it, so that two concurrent sets never lose one another.
std::mutex& OverrideMutex() {
  // One mutex for the whole process, not one per service, because several services may work on the
  // same override file.
  static std::mutex mu;
  return mu;
}

}  // namespace

void ResolveDerived(config::Config& cfg) {
  config::ResolveDerived(cfg);
  RemoveLauncherBindingsForDisabledModes(cfg);
}

// --- ConfigQueue ---

bool ConfigQueue::TryPush(std::shared_ptr<const config::Config> cfg) {
  {
    std::scoped_lock lock(mu_);
    // A full slot is not overwritten: the watcher keeps the older configuration and the caller
    // learns from false that the new one was dropped.
    if (closed_ || slot_ != nullptr) return false;
    slot_ = std::move(cfg);
  }
  // Notified after the lock is released, so a woken receiver does not immediately block on the
  // mutex.
  cv_.notify_all();
  return true;
}

std::shared_ptr<const config::Config> ConfigQueue::Receive() {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wake-ups as well as a push or close that happened before the
  // wait began.
  cv_.wait(lock, [&] { return slot_ != nullptr || closed_; });
  // The slot is emptied even when the queue is closed, so a configuration pending at Close is
  // still delivered once. The call after that returns nullptr, which tells the watcher to stop.
  return std::exchange(slot_, nullptr);
}

std::shared_ptr<const config::Config> ConfigQueue::TryReceive() {
  std::scoped_lock lock(mu_);
  return std::exchange(slot_, nullptr);
}

void ConfigQueue::Close() {
  {
    std::scoped_lock lock(mu_);
    closed_ = true;
  }
  // Wakes all receivers, since after closing none of them can expect another push.
  cv_.notify_all();
}

bool ConfigQueue::Closed() const {
  std::scoped_lock lock(mu_);
  return closed_;
}

// --- Service ---

std::shared_ptr<Service> Service::New(std::shared_ptr<const config::Config> cfg, std::string path,
                                      logging::LoggerPtr logger, std::shared_ptr<AlertProvider> alerts) {
  // The constructor is private, which rules out make_shared. The object must be owned by a
  // shared_ptr, because Watch relies on weak_from_this. The written configuration starts out null,
  // and Written() then falls back to the effective one.
  std::shared_ptr<Service> s(new Service());
  s->config_ = cfg != nullptr ? std::move(cfg) : std::make_shared<const config::Config>(config::DefaultConfig());
  s->path_ = std::move(path);
  s->logger_ = logging::OrDiscard(std::move(logger))->Named("config");
  s->alert_provider_ = std::move(alerts);
  s->defaults_ = std::make_shared<const config::Config>(config::DefaultConfigForDecoding());
  return s;
}

Service::~Service() {
  // Must come first: a running alert task uses this service's members through a raw pointer.
  // Destruction therefore blocks until an open alert has been answered.
  tasks_.Wait();
  std::vector<std::shared_ptr<ConfigQueue>> watchers;
  {
    std::unique_lock lock(mu_);
    // The list is moved out under the lock and the queues are closed after it is released. Closing
    // wakes watchers still blocked in Receive, which would otherwise wait forever.
    watchers.swap(watchers_);
    registrations_.clear();
  }
  for (auto& q : watchers) q->Close();
}

Service& Service::WithBackendInert(BackendInertHook hook) {
  // Set without taking the lock, as in WithDefaults, so both belong to the setup before other
  // threads use the service.
  backend_inert_ = std::move(hook);
  return *this;
}

Service& Service::WithDefaults(std::shared_ptr<const config::Config> defaults) {
  // Null is ignored, which keeps the defaults set by New in place.
  if (defaults != nullptr) defaults_ = std::move(defaults);
  return *this;
}

Service& Service::WithWritten(std::shared_ptr<const config::Config> written) {
  if (written != nullptr) {
    std::unique_lock lock(mu_);
    written_ = std::move(written);
  }
  return *this;
}

std::shared_ptr<const config::Config> Service::Get() const {
  std::shared_lock lock(mu_);
  return config_;
}

std::shared_ptr<const config::Config> Service::Written() const {
  std::shared_lock lock(mu_);
  return written_ != nullptr ? written_ : config_;
}

std::string Service::Path() const {
  std::shared_lock lock(mu_);
  return path_;
}

std::optional<AnimationSettings> Service::Animation() const {
  // One snapshot serves all fields, so a reload in the middle cannot mix values of two
  // configurations. The null check matters because Replace stores whatever it is given.
  std::shared_ptr<const config::Config> cfg = Get();
  if (cfg == nullptr) return std::nullopt;
  AnimationSettings s;
  s.cursor.move_mouse_enabled = cfg->smooth_cursor.move_mouse_enabled;
  s.cursor.steps = cfg->smooth_cursor.steps;
  s.cursor.max_duration = cfg->smooth_cursor.max_duration;
  s.cursor.duration_per_pixel = cfg->smooth_cursor.duration_per_pixel;
  s.cursor.relative_movement_duration = cfg->smooth_cursor.relative_movement_duration;
  s.scroll.enabled = cfg->smooth_scroll.enabled;
  s.scroll.steps = cfg->smooth_scroll.steps;
  s.scroll.max_duration = cfg->smooth_scroll.max_duration;
  s.scroll.duration_per_pixel = cfg->smooth_scroll.duration_per_pixel;
  return s;
}

// Replaces the configurations and the path under one exclusive lock. Separate calls to Get() and
// Path() each lock on their own, so a store may fall between them. Passing nullopt keeps the
// current path, as Update and Replace do.
void Service::Store(std::shared_ptr<const config::Config> effective, std::shared_ptr<const config::Config> written,
                    std::optional<std::string> path) {
  std::unique_lock lock(mu_);
  config_ = std::move(effective);
  written_ = std::move(written);
  if (path) path_ = std::move(*path);
}

// Lets callers push without holding the service lock, so watchers can register or leave meanwhile.
// A queue removed after the copy may still be offered a configuration, and refuses it once closed.
std::vector<std::shared_ptr<ConfigQueue>> Service::WatchersCopy() const {
  std::shared_lock lock(mu_);
  return watchers_;
}

void Service::NotifyWatchers(const std::shared_ptr<const config::Config>& cfg) {
  for (const auto& q : WatchersCopy()) {
    if (!q->TryPush(cfg)) logger_->Debug("Watcher channel full, skipping notification");
  }
}

derrors::Status Service::Update(std::shared_ptr<const config::Config> effective,
                                std::shared_ptr<const config::Config> written) {
  if (effective == nullptr) return derrors::Fail(derrors::New(derrors::kInvalidConfig, "configuration cannot be nil"));
  // Validation runs before anything is stored, so a rejected configuration leaves the old one in
  // force and no watcher hears of it.
  if (auto err = config::Validate(*effective)) return derrors::Fail(*err);
  // Keeps a reference for the notification, since the parameter is moved into Store.
  std::shared_ptr<const config::Config> stored = effective;
  Store(std::move(effective), std::move(written), std::nullopt);
  NotifyWatchers(stored);
  return {};
}

void Service::Replace(std::shared_ptr<const config::Config> effective, std::shared_ptr<const config::Config> written) {
  Store(std::move(effective), std::move(written), std::nullopt);
}

derrors::Status Service::LoadAndApply(const std::string& path) {
  LoadResult result = LoadWithValidation(path);
  if (result.validation_error) return derrors::Fail(*result.validation_error);
  // Watchers are not told here, unlike in Reload.
  Store(result.config, result.written, result.config_path);
  return {};
}

derrors::Status Service::Reload(const ctx::Context& ctx, const std::string& path) {
  LoadResult result = LoadWithValidation(path);
  if (result.validation_error) return derrors::Fail(*result.validation_error);
  Store(result.config, result.written, result.config_path);
  for (const auto& q : WatchersCopy()) {
    if (!q->TryPush(result.config)) {
      logger_->Debug("Watcher channel full, skipping notification");
      continue;
    }
    // Looked at only after a successful push. The new configuration is already stored by then, so
    // a cancelled context cuts the notifications short but does not undo the reload.
    if (ctx.Done()) return derrors::Fail(*derrors::WrapContextCanceled(ctx.Err(), "notify config watchers"));
  }
  return {};
}

derrors::Status Service::ReloadConfig(const std::string& path) { return Reload(ctx::Context::Background(), path); }

std::pair<LoadResult, derrors::MaybeError> Service::ReloadWithAppContext(const ctx::Context& ctx,
                                                                         const std::string& path,
                                                                         const logging::LoggerPtr& logger) {
  const logging::LoggerPtr log = logging::OrDiscard(logger);
  LoadResult result = LoadWithValidation(path);
  if (result.validation_error) {
    AlertInvalidReload(ctx, result, log);
    // Built before the return because braced values are evaluated left to right: inside the
    // braces, result would already have been moved from when its error was read.
    derrors::MaybeError err = derrors::WrapConfigFailed(result.validation_error, "validate config");
    return {std::move(result), std::move(err)};
  }
  Store(result.config, result.written, result.config_path);
  for (const auto& q : WatchersCopy()) {
    // Checked before each push, so a context that has already ended reaches no watcher. The error
    // comes back although the new configuration is stored.
    if (ctx.Done()) return {std::move(result), derrors::WrapContextCanceled(ctx.Err(), "notify config watchers")};
    q->TryPush(result.config);
  }
  log->Info("Configuration reloaded successfully", logging::String("path", result.config_path));
  return {std::move(result), std::nullopt};
}

void Service::AlertInvalidReload(const ctx::Context&, const LoadResult& result, const logging::LoggerPtr& logger) {
  if (alert_provider_ == nullptr) return;
  bool expected = false;
  // The exchange tests and sets the flag in one step, so of two reloads failing together just one
  // shows an alert. Whoever sets the flag must clear it, or no further alert would appear.
  if (!alert_showing_.compare_exchange_strong(expected, true)) {
    logger->Debug("Config validation alert already showing; not queueing another");
    return;
  }
  // The alert outlives the caller's context: it stays up until answered.
  std::shared_ptr<AlertProvider> provider = alert_provider_;
  const std::string message = result.validation_error->Text();
  const std::string path = result.config_path;
  // Everything from the caller is captured by value because the task may run long after this
  // function returns. The raw this stays valid because the destructor waits for the task group.
  auto started = tasks_.Go([this, provider, message, path, logger] {
    try {
      if (auto shown = provider->ShowAlert(ctx::Context::Background(), message, path); !shown) {
        logger->Warn("Failed to show config validation alert", logging::Err(shown.error()));
      }
    } catch (const std::exception& e) {
      logger->Error("Panic while showing the config alert", logging::String("recover", e.what()));
    } catch (...) {
      logger->Error("Panic while showing the config alert", logging::String("recover", "unknown exception"));
    }
    alert_showing_.store(false);
  });
  // A task that did not start cannot clear the flag, so it is done here.
  if (!started) {
    logger->Warn("Failed to show config validation alert", logging::Err(started.error()));
    alert_showing_.store(false);
  }
}

derrors::Status Service::SaveOverrideField(std::string_view dotted_key, std::string_view value) {
  const std::string path = Path();
  // Without a configuration file there is nowhere to put an override. The call then reports
  // success and writes nothing.
  if (path.empty()) return {};
  const std::string override_path = OverridePath(path);
  std::scoped_lock lock(OverrideMutex());
  auto table = ReadOverride(override_path);
  if (!table) return derrors::Fail(table.error());
  config::Config scratch;
  // The text is applied to a throwaway configuration first, which turns it into the field's own
  // type and rejects a bad key or value before the override file is touched.
  if (auto set = SetField(scratch, dotted_key, value); !set) return set;
  auto holder = FieldValueTable(scratch, dotted_key);
  if (!holder) return derrors::Fail(holder.error());
  // Takes the last segment: "smooth_scroll.steps" gives "steps". For a key without a dot, rfind
  // returns npos, and npos + 1 wraps to 0, which keeps the whole key.
  const std::string key(dotted_key.substr(dotted_key.rfind('.') + 1));
  if (toml::node* node = holder->get(key)) SetNestedMapValue(*table, dotted_key, std::move(*node));
  if (auto saved = SaveOverride(override_path, *table); !saved) return derrors::Fail(saved.error());
  // Logs the length of the value, not its text.
  logger_->Debug("Config override persisted", logging::String("key", std::string(dotted_key)),
                 logging::Int("value_length", static_cast<std::int64_t>(value.size())),
                 logging::String("override_path", override_path));
  return {};
}

derrors::Status Service::RemoveOverrideField(std::string_view dotted_key) {
  const std::string path = Path();
  if (path.empty()) return {};
  const std::string override_path = OverridePath(path);
  std::scoped_lock lock(OverrideMutex());
  auto table = ReadOverride(override_path);
  if (!table) return derrors::Fail(table.error());
  // The file is saved afterwards whether or not the key was present, so removing an absent key is
  // not an error in itself.
  DeleteNestedMapValue(*table, dotted_key);
  if (auto saved = SaveOverride(override_path, *table); !saved) return derrors::Fail(saved.error());
  logger_->Info("Config override removed", logging::String("key", std::string(dotted_key)),
                logging::String("override_path", override_path));
  return {};
}

std::shared_ptr<ConfigQueue> Service::Watch(const ctx::Context& ctx) {
  auto queue = std::make_shared<ConfigQueue>();
  {
    std::unique_lock lock(mu_);
    // Registered before the current configuration is read. In the reverse order, one stored and
    // announced in between would be neither read nor offered to this queue.
    watchers_.push_back(queue);
  }
  queue->TryPush(Get());
  // The callback holds weak references only. Strong ones would let a long-lived context keep the
  // service and abandoned queues alive.
  std::weak_ptr<Service> weak = weak_from_this();
  std::weak_ptr<ConfigQueue> weak_queue = queue;
  ctx::Registration reg = ctx.OnDone([weak, weak_queue] {
    std::shared_ptr<ConfigQueue> q = weak_queue.lock();
    if (q == nullptr) return;
    // When the service is already gone there is no list to clean up, but the queue is still closed
    // so its receiver wakes.
    if (std::shared_ptr<Service> self = weak.lock()) {
      std::unique_lock lock(self->mu_);
      auto it = std::find(self->watchers_.begin(), self->watchers_.end(), q);
      if (it != self->watchers_.end()) self->watchers_.erase(it);
    }
    q->Close();
  });
  // Locked only after OnDone has returned, because the callback takes the same lock and would
  // deadlock if it ran during registration. The registration is kept as long as the service lives.
  std::unique_lock lock(mu_);
  registrations_.push_back(std::move(reg));
  return queue;
}

}  // namespace mivo::loader
