// Run, the stop signal, SIGINT / SIGTERM, the adaptive collection task and
// Cleanup.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "internal/adapter/logger/logger.hpp"
#include "internal/adapter/systray/adapter.hpp"
#include "internal/app/app.hpp"
#include "internal/buildinfo/buildinfo.hpp"
#include "internal/adapter/ipc/protocol.hpp"
#include "internal/memwatch/memwatch.hpp"

namespace mivo::app {
namespace {

// SIGINT and SIGTERM are written to this pipe by the handler (the only
// async-signal-safe hand-off), and read by waitForShutdown.
int g_signal_pipe[2] = {-1, -1};

extern "C" void OnShutdownSignal(int signo) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signo);
  if (g_signal_pipe[1] >= 0) (void)!::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

void CatchShutdownSignals() {
  if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  unsigned char drain[64];
  while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
  }
  struct sigaction sa {};
  sa.sa_handler = OnShutdownSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// From here on a signal ends the process by the system's default action.
void ReleaseShutdownSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Waits until one of the descriptors is readable or the time is up;
// answers its index, or -1 on time-out.
int WaitReadable(std::initializer_list<int> fds, int timeout_ms) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int left = -1;
    if (timeout_ms >= 0) {
      left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count());
      if (left < 0) left = 0;
    }
    const int n = ::poll(p.data(), p.size(), left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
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
  tasks_.Go([this] {
    memwatch::Run(ctx_, clock::Real(), std::chrono::seconds(5), {.logger = logger_->Named("memory")});
  });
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
  CatchShutdownSignals();
  const int first = WaitReadable({stopPipe_[0], g_signal_pipe[0]}, -1);
  logger_->Info("Received shutdown signal, starting graceful shutdown");
  if (first != 1) {
    ReleaseShutdownSignals();
    logger_->Info("Graceful shutdown completed");
    return std::nullopt;
  }
  unsigned char signo = 0;
  (void)!::read(g_signal_pipe[0], &signo, 1);
  logger_->Info("Shutting down gracefully, press Ctrl+C again to force quit");
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) {
    platformQuit();
    ReleaseShutdownSignals();
    logger_->Info("Graceful shutdown completed");
    return std::nullopt;
  }
  std::thread stopper([this, w = done[1]] {
    platformQuit();
    ::close(w);
  });
  const int which = WaitReadable({done[0], g_signal_pipe[0]}, 10000);
  if (which == 0) {
    stopper.join();
    ::close(done[0]);
    logger_->Info("Graceful shutdown completed");
    ReleaseShutdownSignals();
    return std::nullopt;
  }
  if (which == 1) {
    logger_->Warn("Received second signal, forcing shutdown");
  } else {
    logger_->Error("Shutdown timeout exceeded, forcing shutdown");
  }
  (void)logger::Sync();
  std::_Exit(1);
}

void App::startAdaptiveGC() {
  auto [gc_ctx, cancel] = ctx::WithCancel(ctx_);
  gcCancel_ = cancel;
  tasks_.Go([this, gc_ctx = gc_ctx] {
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
    runQuitHook();
    cancel_();
    if (gcCancel_) gcCancel_();
    stopHooks();
    if (modes_) {
      modes_->ExitMode();
      modes_->ShowSystemCursor();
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
    if (ownsLogger_) {
      if (auto st = logger::Close(); !st) {
        std::fprintf(stderr, "Warning: failed to close logger: %s\n", st.error().Text().c_str());
      }
    }
  });
}

}  // namespace mivo::app
