// The status-bar menu: the version, help pages, mode activation,
// configuration reload and editing, pause and resume, the screen-share and
// scroll-inversion toggles, and quit. It builds the menu through the
// status-bar port, keeps the pause/resume items, the icon and the two
// toggle titles in step with the daemon's state, and turns clicks into
// calls on the daemon through AppInterface.
//
// Threads. The state callbacks may arrive on any task: they only mark an
// update as pending, so bursts collapse into one update that shows the
// state as it is then. One click loop (started by OnReady) is the only task
// that changes titles, visibility and the icon; opening pages and files and
// notifications run on tasks of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::components::systray {

// The daemon as the menu sees it.
class AppInterface {
 public:
  virtual ~AppInterface() = default;
  virtual void ActivateMode(domain::Mode mode) = 0;
  virtual bool BisectEnabled() const = 0;
  virtual std::string GetConfigPath() const = 0;
  virtual bool GridEnabled() const = 0;
  virtual bool HintsEnabled() const = 0;
  virtual bool IsEnabled() const = 0;
  virtual bool IsOverlayHiddenForScreenShare() const = 0;
  virtual bool IsScrollInverted() const = 0;
  virtual void OffEnabledStateChanged(std::uint64_t id) = 0;
  virtual void OffScreenShareStateChanged(std::uint64_t id) = 0;
  virtual void OffScrollInvertStateChanged(std::uint64_t id) = 0;
  virtual std::uint64_t OnEnabledStateChanged(std::function<void(bool)> fn) = 0;
  virtual std::uint64_t OnScreenShareStateChanged(std::function<void(bool)> fn) = 0;
  virtual std::uint64_t OnScrollInvertStateChanged(std::function<void(bool)> fn) = 0;
  virtual void Quit() = 0;
  virtual bool RecursiveGridEnabled() const = 0;
  virtual derrors::MaybeError ReloadConfig(const ctx::Context& c, const std::string& path) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetOverlayHiddenForScreenShare(bool hidden) = 0;
  virtual void SetScrollInverted(bool inverted) = 0;
  virtual bool ToggleEnabled() = 0;
  virtual bool ToggleOverlayHiddenForScreenShare() = 0;
  virtual bool ToggleScrollInvert() = 0;
};

// What the menu does outside the daemon: open a page or a file, copy text.
struct Platform {
  std::function<derrors::Status(const ctx::Context&, const std::string& target)> open;
  std::function<derrors::Status(const ctx::Context&, const std::string& text)> copy;
  // Whether the overlay can be hidden from screen sharing here.
  bool hides_from_screen_share = true;
  std::string version;
};

// The project's pages the help menu opens.
inline constexpr std::string_view kSourceURL = "https://github.com/zarvane/mivo";
inline constexpr std::string_view kFeatureRequestURL =
    "https://github.com/zarvane/mivo/issues/new?template=feature_request.md";
inline constexpr std::string_view kBugReportURL = "https://github.com/zarvane/mivo/issues/new?template=bug_report.md";
inline constexpr std::string_view kDiscussionURL = "https://github.com/zarvane/mivo/discussions";

class Component {
 public:
  // Subscribes to the three watched states at once; the menu is built by
  // OnReady. The system port (for notifications) may be absent.
  Component(AppInterface& app, std::shared_ptr<ports::SystrayPort> tray, std::shared_ptr<ports::SystemPort> system,
            Platform platform, logging::LoggerPtr logger);
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  void OnReady();
  void OnExit();
  void Close();
  // Waits until the click loop and the tasks it started have ended (tests).
  void Wait();

 private:
  struct Items;
  void handleEvents();
  void updateMenuItems(bool enabled);
  void notify(const std::string& message);
  void openPage(const std::string& target, std::string_view failure);

  AppInterface& app_;
  std::shared_ptr<ports::SystrayPort> tray_;
  std::shared_ptr<ports::SystemPort> system_;
  Platform platform_;
  logging::LoggerPtr logger_;
  ctx::Context ctx_;
  ctx::CancelFunc cancel_;
  std::unique_ptr<Items> items_;

  // A pending update for each of the three watched states, with one
  // condition variable that also wakes the loop for clicks.
  std::mutex mu_;
  std::condition_variable wake_;
  bool enabled_pending_ = false, share_pending_ = false, scroll_pending_ = false;
  std::atomic<bool> closed_{false};
  std::uint64_t enabled_sub_ = 0, share_sub_ = 0, scroll_sub_ = 0;
  std::once_flag close_once_;
  std::thread loop_;
  syncutil::TaskGroup tasks_;
};

}  // namespace mivo::components::systray
