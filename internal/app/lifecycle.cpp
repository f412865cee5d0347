// Run, the stop signal, the shutdown signals (SIGINT / SIGTERM / SIGHUP), the
// adaptive collection task and Cleanup.
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "internal/adapter/ipc/protocol.hpp"
#include "internal/adapter/logger/logger.hpp"
#include "internal/adapter/systray/adapter.hpp"
#include "internal/app/app.hpp"
#include "internal/app/sequence/sequence.hpp"
#include "internal/app/signals.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/memwatch/memwatch.hpp"

namespace mivo::app {
namespace {

// How long the native loop is given to take the stop request after a signal,
// and how long the clean-up may take.
constexpr auto kShutdownLimit = std::chrono::seconds(10);

// Waits until one of the descriptors is readable (or hung up); answers the
// index of the first that is, in the order given, or -1 when the wait itself
// fails.
int WaitReadable(std::initializer_list<int> fds) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  while (true) {
    const int n = ::poll(p.data(), p.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i].revents != 0) return static_cast<int>(i);
    }
  }
}

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kHighHeap = 100 * kMiB;
constexpr std::uint64_t kLowHeap = 50 * kMiB;

// The heap figure (bytes in live allocations) and the goal figure (the
// allocator's arenas and mapped blocks, beyond which it asks the system for
// more).
std::pair<std::uint64_t, std::uint64_t> ReadMemMetrics() {
  const struct mallinfo2 mi = mallinfo2();
  return {mi.uordblks + mi.hblkhd, mi.arena + mi.hblkhd};
}

}  // namespace

void App::platformQuit() {
  if (seams_.platform_quit) {
    seams_.platform_quit();
    return;
  }
  systray::Quit();
}

void App::serveMainQueueWhile(const std::function<void()>& work) {
  if (seams_.serve_main_queue) {
    seams_.serve_main_queue(work);
    return;
  }
  systray::ServeMainQueueWhile(work);
}

// Whatever else is under way (a clean-up step on the main thread, a hook,
// a request), what would outlive the process goes first: the children of
// exec steps and the socket file. Only the first caller gets here; another
// (the limit and a signal at one moment) waits for the process to end.
void App::endProcessNow(int status) {
  if (ending_.exchange(true)) {
    while (true) ::pause();
  }
  sequence::EndChildren();
  if (auto remover = std::dynamic_pointer_cast<ports::SocketFileRemover>(ipcServer_)) {
    if (auto st = remover->RemoveSocketFile(); !st) {
      logger_->Error("Failed to remove the IPC socket", logging::Err(st.error()));
    }
  }
  if (ownsLogger_) (void)logger::Sync();
  std::fflush(stdout);
  std::fflush(stderr);
  if (seams_.exit) seams_.exit(status);
  std::_Exit(status);
}

void App::forceShutdown() {
  logger_->Warn("Received second signal, forcing shutdown");
  endProcessNow(1);
}

derrors::MaybeError App::Run() {
  const auto cfg = configSnapshot();
  logger_->Info("Starting Mivo", logging::String("version", ipc::BuildVersion()),
                logging::String("platform", "darwin"), logging::String("config_path", GetConfigPath()),
                logging::String("log_level", cfg->logging.log_level),
                logging::Bool("file_logging", !cfg->logging.disable_file_logging));
  if (auto st = ipcServer_->Start(ctx_); !st) {
    logger_->Error("Failed to start IPC server", logging::Err(st.error()));
    return derrors::Wrap(st.error(), derrors::kIPCFailed, "failed to start IPC server");
  }
  logger_->Debug("IPC server started");
  startHooks();
  registerAppWatcherCallbacks();
  hotkeys_->RefreshFor("");
  logger_->Debug("Hotkeys initialized");
  appWatcher_->Start();
  logger_->Debug("App watcher started");
  setupThemeObserver();
  {
    std::scoped_lock lock(configApplyMu_);
    const auto fresh = configSnapshot();
    applyMissionControlDetection(*fresh);
    prepareVimRead(*fresh);
  }
  if (cfg->grid.enable_gc) startAdaptiveGC();
  if (auto st = tasks_.Go([this] {
        memwatch::Run(ctx_, clock::Real(), std::chrono::seconds(5), {.logger = logger_->Named("memory")});
      });
      !st) {
    logger_->Error("Failed to start the memory watch", logging::Err(st.error()));
  }
  printStartupInfo(*cfg);
  ready_ = true;
  events_->Publish(event::Event{.name = std::string(event::kReady)});
  return waitForShutdown();
}

void App::printStartupInfo(const config::Config& cfg) {
  logger_->Info("Mivo is running");
  std::int64_t count = 0;
  for (const auto& [key, steps] : cfg.hotkeys.bindings) {
    if (!steps.empty() && !keybinding::ActionsReferenceDisabledMode(steps, cfg)) ++count;
  }
  logger_->Debug("Configured hotkey bindings", logging::Int("count", count));
}

void App::Stop() {
  std::call_once(stopOnce_, [this] {
    if (stopPipe_[1] >= 0) {
      ::close(stopPipe_[1]);
      stopPipe_[1] = -1;
    }
  });
}

void App::Quit() {
  Stop();
  platformQuit();
}

derrors::MaybeError App::waitForShutdown() {
  // The signals were caught since start-up (New); one that came early waits
  // in the pipe and ends this wait at once. They stay caught after it: a
  // further one is taken by the watch below, or by the clean-up's.
  const int first = WaitReadable({stopPipe_[0], signals::Fd()});
  logger_->Info("Received shutdown signal, starting graceful shutdown");
  if (first == 0) {
    logger_->Info("Graceful shutdown completed");
    return std::nullopt;
  }
  (void)signals::Take();
  logger_->Info("Shutting down gracefully, press Ctrl+C again to force quit");
  // The stop request goes out from a task of its own; closing the stop
  // signal after it is its completion. A watcher reports the first of that
  // completion and a second signal, a signal winning a tie; the limit runs
  // on the App's clock.
  const auto stop = [this] {
    platformQuit();
    Stop();
  };
  auto stopper = syncutil::StartThread(stop);
  if (!stopper) {
    logger_->Error("Failed to start the stop task; stopping here", logging::Err(stopper.error()));
    stop();
  }
  auto [settled, settle] = ctx::WithCancel(ctx::Context::Background());
  std::atomic<bool> second{false};
  auto watcher = syncutil::StartThread([this, &second, settle = settle] {
    second = WaitReadable({signals::Fd(), stopPipe_[0]}) == 0;
    settle();
  });
  if (watcher) {
    if (clock_->Sleep(settled, kShutdownLimit)) {
      logger_->Error("Shutdown timeout exceeded, forcing shutdown");
      endProcessNow(1);  // with the watcher still waiting: the process ends here
    }
    watcher->join();
    if (second) forceShutdown();
  } else {
    // Without the watcher neither a second signal nor the limit is watched.
    logger_->Error("Failed to start the shutdown watch", logging::Err(watcher.error()));
  }
  if (stopper) stopper->join();
  logger_->Info("Graceful shutdown completed");
  return std::nullopt;
}

void App::startAdaptiveGC() {
  auto [gc_ctx, cancel] = ctx::WithCancel(ctx_);
  gcCancel_ = cancel;
  auto started = tasks_.Go([this, gc_ctx = gc_ctx] {
    logger_->Debug("Starting adaptive GC based on memory pressure");
    auto interval = std::chrono::minutes(5);
    while (!gc_ctx.WaitFor(interval)) {
      const bool high = adaptiveGC();
      const auto next = high ? std::chrono::minutes(1) : std::chrono::minutes(5);
      if (next != interval) {
        interval = next;
        logger_->Debug("Adjusted GC interval", logging::Duration("new_interval", interval),
                       logging::Bool("high_memory", high));
      }
    }
  });
  if (!started) logger_->Error("Failed to start adaptive GC", logging::Err(started.error()));
}

bool App::adaptiveGC() {
  auto [heap, goal] = ReadMemMetrics();
  if (heap >= kHighHeap) gcAggressiveMode_ = true;
  if (!gcAggressiveMode_) {
    logger_->Debug("Skipping GC, memory usage normal", logging::Uint("heap_alloc_mb", heap / kMiB),
                   logging::Bool("aggressive_mode", false));
    return false;
  }
  logger_->Debug("Running GC due to high memory pressure", logging::Uint("heap_alloc_mb", heap / kMiB),
                 logging::Uint("next_gc_mb", goal / kMiB), logging::Bool("aggressive_mode", true));
  malloc_trim(0);
  heap = ReadMemMetrics().first;
  if (heap < kLowHeap) {
    gcAggressiveMode_ = false;
    logger_->Debug("Exiting aggressive GC mode", logging::Uint("heap_alloc_mb", heap / kMiB));
  }
  return true;
}

void App::Cleanup() {
  std::call_once(cleanupOnce_, [this] {
    // The shutdown is under way (a stop, a signal, or a run that failed):
    // a shutdown signal now, or one that came since the wait for shutdown
    // ended, is the forced end the log promised, and cuts the clean-up
    // short.
    auto forced = signals::Watch::Start([this] { forceShutdown(); });
    if (!forced) logger_->Error("Failed to start the clean-up's signal watch", logging::Err(forced.error()));
    // Every step is bounded by itself, or should be; the watch ends the
    // process anyway when the steps together overrun the limit.
    auto [finished, finish] = ctx::WithCancel(ctx::Context::Background());
    auto watch = syncutil::StartThread([this, finished = finished] {
      if (clock_->Sleep(finished, kShutdownLimit)) {
        logger_->Error("Clean-up timeout exceeded, exiting", logging::Duration("waited", kShutdownLimit));
        endProcessNow(0);
      }
    });
    if (!watch) logger_->Error("Failed to start the clean-up watch", logging::Err(watch.error()));
    runQuitHook();
    cancel_();
    if (gcCancel_) gcCancel_();
    stopHooks();
    if (modes_) {
      // Leaving the mode waits for its tasks, and the indicator poll draws
      // through the main queue: it has to be served meanwhile, though the
      // native loop has returned.
      serveMainQueueWhile([this] {
        modes_->ExitMode();
        modes_->ShowSystemCursor();
      });
    }
    stopThemeObserver();
    stopSleepObserver();
    if (ipcServer_) {
      auto [c, cancel] = ctx::WithTimeout(ctx::Context::Background(), std::chrono::seconds(5));
      if (auto st = ipcServer_->Stop(c); !st) logger_->Error("Failed to stop IPC server", logging::Err(st.error()));
      cancel();
    }
    unregisterLayoutChangeHandler();
    if (hotkeyManager_ && hotkeys_) hotkeys_->Unregister();
    cleanupScreenShareStateSubscription();
    if (eventTap_) eventTap_->Destroy();
    if (overlayPort_) overlayPort_->Destroy();
    if (axClientClose_) {
      if (auto st = axClientClose_(); !st) {
        logger_->Error("Failed to close accessibility client", logging::Err(st.error()));
      }
    }
    if (ownsLogger_) {
      if (auto st = logger::Sync(); !st) logger_->Error("Failed to sync logger", logging::Err(st.error()));
    }
    if (appWatcher_) appWatcher_->Stop();
    // Both watches end before the log closes: a signal from here on waits
    // in the pipe while the process ends by itself.
    if (forced) forced->reset();
    finish();
    if (watch) watch->join();
    if (ownsLogger_) {
      if (auto st = logger::Close(); !st) {
        std::fprintf(stderr, "Warning: failed to close logger: %s\n", st.error().Text().c_str());
      }
    }
  });
}

}  // namespace mivo::app
