// The configuration service: holds the daemon's current configuration (the
// effective one, the one as written, and its path), loads, replaces and
// reloads it, tells watchers of new ones, and changes single values through
// the override file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::loader {

// Shows the alert of a configuration that failed to reload. The daemon passes
// the system port; the call blocks until the alert is answered.
class AlertProvider {
 public:
  virtual ~AlertProvider() = default;
  virtual derrors::Status ShowAlert(const ctx::Context& ctx, const std::string& message,
                                    const std::string& config_path) = 0;
};

// Words inert on the running display backend: (effective, written keys).
using BackendInertHook = std::function<parity::Declaration(const config::Config&, const config::Written&)>;

// The smooth-cursor and smooth-scroll settings animators read at each motion.
struct AnimationSettings {
  struct Cursor {
    bool move_mouse_enabled = false;
    std::int64_t steps = 0;
    std::int64_t max_duration = 0;
    double duration_per_pixel = 0;
    std::int64_t relative_movement_duration = 0;
  } cursor;
  struct Scroll {
    bool enabled = false;
    std::int64_t steps = 0;
    std::int64_t max_duration = 0;
    double duration_per_pixel = 0;
  } scroll;
};

// A queue of capacity one between the service and one watcher. Receive
// blocks until a configuration arrives or the queue is closed.
class ConfigQueue {
 public:
  // Puts the configuration when there is room; false when full or closed.
  bool TryPush(std::shared_ptr<const config::Config> cfg);
  // The next configuration, or nullptr once the queue is closed and empty.
  std::shared_ptr<const config::Config> Receive();
  // The pending configuration without waiting, or nullptr.
  std::shared_ptr<const config::Config> TryReceive();
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<const config::Config> slot_;
  bool closed_ = false;
};

class Service : public std::enable_shared_from_this<Service> {
 public:
  // cfg may be null (then DefaultConfig()); logger may be null (discards).
  static std::shared_ptr<Service> New(std::shared_ptr<const config::Config> cfg, std::string path,
                                      logging::LoggerPtr logger = nullptr,
                                      std::shared_ptr<AlertProvider> alerts = nullptr);
  ~Service();

  Service& WithBackendInert(BackendInertHook hook);
  // Its global hotkey bindings are laid over the base of every load.
  Service& WithDefaults(std::shared_ptr<const config::Config> defaults);
  Service& WithWritten(std::shared_ptr<const config::Config> written);

  std::shared_ptr<const config::Config> Get() const;
  // The written configuration, or the effective one when none was stored.
  std::shared_ptr<const config::Config> Written() const;
  std::string Path() const;
  std::string GetConfigPath() const { return Path(); }
  std::optional<AnimationSettings> Animation() const;

  // Finds, decodes, merges, derives and validates a configuration file;
  // never fails itself (see LoadResult). Touches no stored state.
  LoadResult LoadWithValidation(const std::string& path) const;
  std::string FindConfigFile() const;

  // Validates effective, then stores both and notifies watchers.
  derrors::Status Update(std::shared_ptr<const config::Config> effective,
                         std::shared_ptr<const config::Config> written);
  // Stores both without validation or notification.
  void Replace(std::shared_ptr<const config::Config> effective, std::shared_ptr<const config::Config> written);
  derrors::Status LoadAndApply(const std::string& path);
  derrors::Status Reload(const ctx::Context& ctx, const std::string& path);
  derrors::Status ReloadConfig(const std::string& path);
  // The daemon's reload: an invalid file raises at most one alert at a time
  // and keeps the stored configuration.
  std::pair<LoadResult, derrors::MaybeError> ReloadWithAppContext(const ctx::Context& ctx, const std::string& path,
                                                                  const logging::LoggerPtr& logger);

  // Sets or removes one dotted key in the override file. Changes are
  // serialised from reading the file to replacing it.
  derrors::Status SaveOverrideField(std::string_view dotted_key, std::string_view value);
  derrors::Status RemoveOverrideField(std::string_view dotted_key);

  // A queue that first holds the current configuration and then each new one
  // that finds room; closed once the context ends.
  std::shared_ptr<ConfigQueue> Watch(const ctx::Context& ctx);

 private:
  Service() = default;
  void Store(std::shared_ptr<const config::Config> effective, std::shared_ptr<const config::Config> written,
             std::optional<std::string> path);
  std::vector<std::shared_ptr<ConfigQueue>> WatchersCopy() const;
  void NotifyWatchers(const std::shared_ptr<const config::Config>& cfg);
  void AlertInvalidReload(const ctx::Context& ctx, const LoadResult& result, const logging::LoggerPtr& logger);
  // The load steps from decoding on, for a file that exists.
  LoadResult LoadFile(LoadResult result, config::Config cfg) const;

  std::shared_ptr<const config::Config> config_;
  std::shared_ptr<const config::Config> written_;
  std::string path_;
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<ConfigQueue>> watchers_;
  logging::LoggerPtr logger_;
  std::shared_ptr<AlertProvider> alert_provider_;
  std::atomic<bool> alert_showing_{false};
  std::shared_ptr<const config::Config> defaults_;
  BackendInertHook backend_inert_;
  std::vector<ctx::Registration> registrations_;
  syncutil::TaskGroup tasks_;
};

}  // namespace mivo::loader
