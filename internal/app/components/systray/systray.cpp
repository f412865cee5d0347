/*
 * Builds the status-bar menu and answers its clicks. The constructor subscribes to three of the
 * app's state changes; OnReady builds the items and then starts the loop thread, which runs
 * handleEvents until the context is cancelled or Quit is clicked. State callbacks only set a
 * pending flag under the mutex and wake the loop, which then reads the current state and updates
 * the menu. Notifications and page opening run as separate tasks, so they do not hold up the loop.
 * Close stops the loop and ends the subscriptions, and Wait, called after it, joins the loop and
 * the tasks.
 */
#include "internal/app/components/systray/systray.hpp"

#include <vector>

#include "internal/app/components/systray/icons.hpp"
#include "internal/buildinfo/buildinfo.hpp"

namespace mivo::components::systray {
namespace {

// Clicks wait in each item's queue of one; the loop looks at them this
// often, and at once when a state change or the end wakes it.
constexpr auto kClickPoll = std::chrono::milliseconds(50);

std::vector<std::uint8_t> Icon(bool running) {
  return running ? std::vector<std::uint8_t>(kRunningIcon, kRunningIcon + kRunningIconSize)
                 : std::vector<std::uint8_t>(kPausedIcon, kPausedIcon + kPausedIconSize);
}

// Takes the click out of the queue, so ask once per item and pass. False for a null item.
bool Clicked(const ports::SystrayMenuItemPtr& item) { return item && item->Clicked()->TryRecv().Ok(); }

}  // namespace

struct Component::Items {
  ports::SystrayMenuItemPtr version_copy, toggle_disable, toggle_enable, toggle_screen_share, toggle_scroll_invert,
      modes, hints, grid, recursive_grid, bisect, config, reload_config, open_config, help, source_code, docs_config,
      docs_cli, report_bug, feature_request, discuss, quit;
};

Component::Component(AppInterface& app, std::shared_ptr<ports::SystrayPort> tray,
                     std::shared_ptr<ports::SystemPort> system, Platform platform, logging::LoggerPtr logger)
    : app_(app),
      tray_(std::move(tray)),
      system_(std::move(system)),
      platform_(std::move(platform)),
      logger_(logger ? logger->Named("systray") : logging::Discard()) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  ctx_ = c;
  cancel_ = cancel;
  // Makes one callback per flag. The delivered value is ignored; only the fact that something
  // changed is recorded, and the loop reads the state itself.
  auto offer = [this](bool& pending) {
    return [this, &pending](bool) {
      if (closed_) return;
      {
        // The flag is set under the loop's mutex, so it cannot slip in between the loop's check
        // and its sleep, which would delay it by a poll.
        std::scoped_lock lock(mu_);
        pending = true;
      }
      wake_.notify_all();
    };
  };
  enabled_sub_ = app_.OnEnabledStateChanged(offer(enabled_pending_));
  share_sub_ = app_.OnScreenShareStateChanged(offer(share_pending_));
  scroll_sub_ = app_.OnScrollInvertStateChanged(offer(scroll_pending_));
}

Component::~Component() {
  // Close first: Wait joins a loop that otherwise ends only on Quit.
  Close();
  Wait();
}

void Component::Wait() {
  // A thread cannot join itself, so a call from the loop's own thread skips the join. The loop
  // goes before the tasks because it starts them.
  if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
  tasks_.Wait();
}

void Component::OnReady() {
  items_ = std::make_unique<Items>();
  Items& m = *items_;
  m.version_copy = tray_->AddMenuItem("Version: " + platform_.version);
  m.help = tray_->AddMenuItem("Help");
  m.docs_config = m.help->AddSubMenuItem("Config Docs");
  m.docs_cli = m.help->AddSubMenuItem("CLI Docs");
  m.help->AddSeparator();
  m.source_code = m.help->AddSubMenuItem("Source Code");
  m.feature_request = m.help->AddSubMenuItem("Request Feature");
  m.report_bug = m.help->AddSubMenuItem("Report Bug");
  m.discuss = m.help->AddSubMenuItem("Community Discussion");
  tray_->AddSeparator();
  m.modes = tray_->AddMenuItem("Activate Modes");
  // A mode that is switched off keeps its entry, disabled and titled, for instance, "Grid:
  // Disabled".
  auto mode_item = [&](const std::string& title, bool enabled) {
    auto item = m.modes->AddSubMenuItem(enabled ? title : title + ": Disabled");
    if (!enabled) item->Disable();
    return item;
  };
  m.hints = mode_item("Hints", app_.HintsEnabled());
  m.grid = mode_item("Grid", app_.GridEnabled());
  m.recursive_grid = mode_item("Recursive Grid", app_.RecursiveGridEnabled());
  m.bisect = mode_item("Bisect", app_.BisectEnabled());
  tray_->AddSeparator();
  m.config = tray_->AddMenuItem("Config");
  m.reload_config = m.config->AddSubMenuItem("Reload");
  m.open_config = m.config->AddSubMenuItem("Open in Editor");
  m.toggle_disable = tray_->AddMenuItem("Pause Mivo");
  m.toggle_enable = tray_->AddMenuItem("Resume Mivo");
  m.toggle_enable->Hide();
  tray_->AddSeparator();
  m.toggle_screen_share = tray_->AddMenuItem("Screen Share: Visible");
  if (!platform_.hides_from_screen_share) m.toggle_screen_share->Hide();
  m.toggle_scroll_invert = tray_->AddMenuItem("Scroll Invert: Off");
  tray_->AddSeparator();
  m.quit = tray_->AddMenuItem("Quit");
  tray_->SetTitle("");
  // Must come after all items exist, as must the thread below, which uses them without a lock.
  updateMenuItems(app_.IsEnabled());
  // Without its task the menu stays up but answers no clicks.
  if (auto loop = syncutil::StartThread([this] { handleEvents(); })) {
    loop_ = std::move(*loop);
  } else {
    logger_->Error("Failed to start the status-bar menu", logging::Err(loop.error()));
  }
}

void Component::OnExit() { Close(); }

void Component::Close() {
  // Runs once however often it is called, by OnExit, the destructor or others. The context is
  // cancelled before the wake-up so that the woken loop sees it and returns; if the wake-up is
  // missed, the 50 ms poll ends the wait.
  std::call_once(close_once_, [this] {
    closed_ = true;
    cancel_();
    wake_.notify_all();
    app_.OffEnabledStateChanged(enabled_sub_);
    app_.OffScreenShareStateChanged(share_sub_);
    app_.OffScrollInvertStateChanged(scroll_sub_);
  });
}

// Called by OnReady before the loop starts and from then on only by the loop.
void Component::updateMenuItems(bool enabled) {
  tray_->SetIcon(Icon(enabled), true);
  if (enabled) {
    items_->toggle_disable->Show();
    items_->toggle_enable->Hide();
  } else {
    items_->toggle_disable->Hide();
    items_->toggle_enable->Show();
  }
}

void Component::notify(const std::string& message) {
  if (!system_) return;
  auto started = tasks_.Go([this, message] {
    if (auto st = system_->ShowNotification(ctx_, "Mivo", message); !st) {
      logger_->Warn("Could not show a tray notification", logging::Err(st.error()));
    }
  });
  if (!started) logger_->Warn("Could not show a tray notification", logging::Err(started.error()));
}

void Component::openPage(const std::string& target, std::string_view failure) {
  // The failure text is copied into the task, which may run after the caller's view has ended.
  auto started = tasks_.Go([this, target, failure = std::string(failure)] {
    if (!platform_.open) return;
    if (auto st = platform_.open(ctx_, target); !st) logger_->Error(failure, logging::Err(st.error()));
  });
  if (!started) logger_->Error(failure, logging::Err(started.error()));
}

void Component::handleEvents() {
  Items& m = *items_;
  while (true) {
    bool enabled_update = false, share_update = false, scroll_update = false;
    {
      std::unique_lock lock(mu_);
      // Wakes for cancellation, for a pending flag or after 50 ms; the timeout is what gets clicks
      // looked at, since they do not signal wake_.
      wake_.wait_for(lock, kClickPoll, [&] { return ctx_.Done() || enabled_pending_ || share_pending_ || scroll_pending_; });
      if (ctx_.Done()) return;
      // Taken and cleared under the lock: several changes before a pass become one refresh, and a
      // later one sets the flag again for the next pass.
      enabled_update = std::exchange(enabled_pending_, false);
      share_update = std::exchange(share_pending_, false);
      scroll_update = std::exchange(scroll_pending_, false);
    }
    // The state delivers each change on a task of its own, and the value
    // it delivers at subscription may arrive after a later change; the
    // update therefore shows the state as it is now.
    if (enabled_update) updateMenuItems(app_.IsEnabled());
    if (share_update) {
      m.toggle_screen_share->SetTitle(app_.IsOverlayHiddenForScreenShare() ? "Screen Share: Hidden"
                                                                            : "Screen Share: Visible");
    }
    if (scroll_update) {
      m.toggle_scroll_invert->SetTitle(app_.IsScrollInverted() ? "Scroll Invert: On" : "Scroll Invert: Off");
    }

    // Quit goes first and ends the loop, so other clicks waiting in this pass are dropped.
    if (Clicked(m.quit)) {
      app_.Quit();
      return;
    }
    if (Clicked(m.version_copy)) {
      // Without a copy function the rest of this pass is skipped; clicks on later items stay
      // queued for the next.
      if (!platform_.copy) continue;
      if (auto st = platform_.copy(ctx_, platform_.version); !st) {
        logger_->Error("Failed to copy version to clipboard", logging::Err(st.error()));
      } else {
        notify("Version copied to clipboard");
      }
    }
    if (Clicked(m.hints)) app_.ActivateMode(domain::Mode::kHints);
    if (Clicked(m.grid)) app_.ActivateMode(domain::Mode::kGrid);
    if (Clicked(m.recursive_grid)) app_.ActivateMode(domain::Mode::kRecursiveGrid);
    if (Clicked(m.bisect)) app_.ActivateMode(domain::Mode::kBisect);
    if (Clicked(m.reload_config)) {
      if (auto err = app_.ReloadConfig(ctx_, app_.GetConfigPath())) {
        logger_->Warn("Failed to reload config from systray", logging::Err(err));
      }
    }
    // Both items call the same toggle, as only one of them is shown at a time. The icon and the
    // swap follow when the state callback sets its flag.
    if (Clicked(m.toggle_disable)) app_.ToggleEnabled();
    if (Clicked(m.toggle_enable)) app_.ToggleEnabled();
    if (Clicked(m.toggle_screen_share)) {
      const bool hidden = app_.ToggleOverlayHiddenForScreenShare();
      notify(std::string("Screen share visibility: ") + (hidden ? "hidden" : "visible"));
    }
    if (Clicked(m.toggle_scroll_invert)) {
      const bool on = app_.ToggleScrollInvert();
      notify(std::string("Scroll invert: ") + (on ? "on" : "off"));
    }
    if (Clicked(m.open_config)) {
      if (const std::string path = app_.GetConfigPath(); !path.empty()) openPage(path, "Failed to open config file");
    }
    if (Clicked(m.docs_config)) {
      openPage(buildinfo::DocsURL(platform_.version, "docs/reference/configuration.md"),
               "Failed to open configuration docs");
    }
    if (Clicked(m.docs_cli)) openPage(buildinfo::DocsURL(platform_.version, "docs/reference/cli.md"), "Failed to open CLI docs");
    if (Clicked(m.source_code)) openPage(std::string(kSourceURL), "Failed to open repository");
    if (Clicked(m.feature_request)) openPage(std::string(kFeatureRequestURL), "Failed to open feature request");
    if (Clicked(m.report_bug)) openPage(std::string(kBugReportURL), "Failed to open bug report");
    if (Clicked(m.discuss)) openPage(std::string(kDiscussionURL), "Failed to open community discussion");
  }
}

}  // namespace mivo::components::systray
