/*
 * Carries menu requests to the main thread and runs the application loop there. A menu function
 * packs its arguments into a closure that owns them; on the main thread the closure checks for the
 * status item, finds the menu item by tag where it needs one, and changes it. The launch handler
 * makes the status item before it reports ready, so the ready callback can already build the menu.
 * Quitting and termination both lead to the exit callback, and an atomic flag lets only the first
 * through.
 */
#include "internal/adapter/systray/darwin/tray_native.hpp"

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "macshim/appkit/appkit.hpp"
#include "macshim/coretext/coretext.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/dispatch/startthread.hpp"

namespace appkit = macshim::appkit;
namespace dispatch = macshim::dispatch;

namespace {

// Set before the application runs and read by the launch handler, which captures nothing.
std::atomic<bool> g_headless{false};
std::atomic<bool> g_exit_notified{false};
// The delegate's status item and its menu; touched on the main thread only.
bool g_has_status_item = false;

// A null title becomes empty too. The result is a copy, which the queued closures need: they can
// run after the caller's pointer has gone.
std::string Title(const char* title) {
  if (!title || !macshim::coretext::IsValidUTF8(title)) return {};
  return title;
}

// On the main thread the work is finished when this returns, and so it can overtake work already
// waiting in the queue.
void OnMain(std::function<void()> work) {
  if (dispatch::IsMainThread()) {
    work();
  } else {
    dispatch::MainQueue()->Async(std::move(work));
  }
}

void NotifyExitOnce() {
  // exchange returns the old value, so of two callers just the first sees false and calls out.
  if (!g_exit_notified.exchange(true)) systray_on_exit();
}

// The item with the tag: the top-level menu first, then the submenus depth
// first in item order. None without a menu.
std::optional<std::uint64_t> FindTag(std::int32_t tag) {
  if (!g_has_status_item) return std::nullopt;
  return appkit::MenuItemWithTag(tag);
}

std::uint64_t NewItem(std::int32_t tag, const std::string& title, bool disabled, bool checked) {
  // The click handler holds the tag alone; the backend looks up its record when the click comes.
  const std::uint64_t item = appkit::NewMenuItem(title, tag, [tag] { systray_menu_item_selected(tag); });
  if (disabled) appkit::SetMenuItemEnabled(item, false);
  if (checked) appkit::SetMenuItemChecked(item, true);
  return item;
}

// The tag is looked up when the change runs, not when it was asked for, so an item whose creation
// was queued earlier is found.
void ChangeItem(std::int32_t tag, const std::function<void(std::uint64_t)>& change) {
  if (auto item = FindTag(tag)) change(*item);
}

void RunLoop(bool headless) {
  g_headless.store(headless);
  appkit::SharedApplication();
  appkit::SetActivationPolicy(appkit::ActivationPolicy::kAccessory);
  appkit::RunApplication(appkit::AppDelegate{
      .did_finish_launching =
          [] {
            if (!g_headless.load()) {
              appkit::CreateStatusItem();
              // Must be set before the ready callback: that runs on the main thread, where
              // AddMenuItem works at once, and items added while this is false are dropped.
              g_has_status_item = true;
            }
            systray_on_ready();
          },
      .will_terminate = [] { NotifyExitOnce(); },
  });
}

}  // namespace

extern "C" {

void MivoNativeLoop() { RunLoop(false); }
void MivoNativeLoopHeadless() { RunLoop(true); }

void MivoQuit() {
  // Queued even when called on the main thread, so a click handler that quits returns before the
  // application is stopped. The exit callback runs ahead of the stop.
  dispatch::MainQueue()->Async([] {
    NotifyExitOnce();
    appkit::StopApplication();
  });
}

void MivoServeMainQueueWhile(void (*work)(void*), void* data) {
  // The main thread is kept off this path because work that waits for the main queue would then
  // wait for the very thread it occupies.
  if (dispatch::MainLoop::IsRunning() && !dispatch::IsMainThread()) {
    work(data);
    return;
  }
  std::atomic<bool> done{false};
  std::thread worker;
  if (!dispatch::StartThread(worker, [&] {
        work(data);
        // Set before the wake; the other way round, the serving thread could wake, still read
        // false and go back to waiting.
        done = true;
        dispatch::MainLoop::Wake();
      })) {
    work(data);
    return;
  }
  dispatch::MainLoop::ServeUntil([&] { return done.load(); });
  // The worker uses done and data from this call, so it must have ended before they go; destroying
  // an unjoined thread would also end the process.
  worker.join();
}

void MivoSetIcon(const void* png, std::int32_t length, std::uint8_t template_image) {
  std::vector<unsigned char> data;
  // Copied now, since the block runs later. A null pointer or a length of 0 or less leaves the
  // data empty, and the block then sets an image size of 0.
  if (png && length > 0) data.assign(static_cast<const unsigned char*>(png), static_cast<const unsigned char*>(png) + length);
  dispatch::MainQueue()->Async([data = std::move(data), template_image] {
    if (!g_has_status_item) return;
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The data must be longer than the signature, so the 8 bytes alone are no image. Twelve bytes
    // that start with it give size 12; twelve others give size 0 and never a template.
    const bool decodable = data.size() > sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, 8) == 0;
    appkit::SetStatusImage(decodable ? data.size() : 0, decodable && template_image != 0);
  });
}

void MivoSetTitle(const char* title) {
  dispatch::MainQueue()->Async([title = Title(title)] {
    if (g_has_status_item) appkit::SetStatusTitle(title);
  });
}

void MivoAddMenuItem(std::int32_t tag, const char* title, std::int16_t disabled, std::int16_t checked) {
  OnMain([tag, title = Title(title), disabled, checked] {
    if (!g_has_status_item) return;
    appkit::AppendMenuItem(0, NewItem(tag, title, disabled != 0, checked != 0));
  });
}

void MivoAddSubMenuItem(std::int32_t parent, std::int32_t tag, const char* title, std::int16_t disabled,
                        std::int16_t checked) {
  OnMain([parent, tag, title = Title(title), disabled, checked] {
    // Also none while there is no status item, so no separate check is needed.
    const auto parent_item = FindTag(parent);
    if (!parent_item) return;
    appkit::AppendMenuItem(*parent_item, NewItem(tag, title, disabled != 0, checked != 0));
  });
}

void MivoAddSeparator(std::int32_t parent) {
  OnMain([parent] {
    if (!g_has_status_item) return;
    // Handled before any lookup, because 0 names the menu itself and FindTag searches for items.
    if (parent == 0) {
      appkit::AppendMenuItem(0, appkit::NewSeparatorItem());
      return;
    }
    if (auto parent_item = FindTag(parent)) appkit::AppendMenuItem(*parent_item, appkit::NewSeparatorItem());
  });
}

void MivoHideMenuItem(std::int32_t tag) {
  OnMain([tag] { ChangeItem(tag, [](std::uint64_t item) { appkit::SetMenuItemHidden(item, true); }); });
}

void MivoShowMenuItem(std::int32_t tag) {
  OnMain([tag] { ChangeItem(tag, [](std::uint64_t item) { appkit::SetMenuItemHidden(item, false); }); });
}

void MivoSetItemChecked(std::int32_t tag, std::int16_t checked) {
  OnMain([tag, checked] {
    ChangeItem(tag, [checked](std::uint64_t item) { appkit::SetMenuItemChecked(item, checked != 0); });
  });
}

void MivoSetItemDisabled(std::int32_t tag, std::int16_t disabled) {
  OnMain([tag, disabled] {
    // The flag is turned round: the argument says disabled, the toolkit call takes enabled, so 1
    // becomes false.
    ChangeItem(tag, [disabled](std::uint64_t item) { appkit::SetMenuItemEnabled(item, disabled == 0); });
  });
}

void MivoSetItemTitle(std::int32_t tag, const char* title) {
  OnMain([tag, title = Title(title)] {
    // The reference is to the outer closure's own copy, which outlives the change because
    // ChangeItem runs it before returning.
    ChangeItem(tag, [&title](std::uint64_t item) { appkit::SetMenuItemTitle(item, title); });
  });
}

// Resets the flags only: it neither stops a loop nor removes a menu, so it belongs before a start,
// with no loop running.
void MivoResetNativeLoopForTesting() {
  g_headless.store(false);
  g_exit_notified.store(false);
  g_has_status_item = false;
}

}  // extern "C"
