// The tray backend: status-bar menu items as records with a click queue,
// registered under process-wide ids that are the native menu's tags, and the
// ready and exit callbacks of the native loop. Ids start at 1 and grow by
// one per item made, top-level and sub-items alike; items are never
// removed. An item is registered before its native item exists, so a click
// never names an unknown tag.
//
// Thread-safe. The registry and each item's checked flag have their own
// locks, held only around the map or the flag, never across a native call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/ports/ports.hpp"

namespace mivo::systray::darwin {

class MenuItem {
 public:
  explicit MenuItem(std::int32_t id);

  // One empty value per click; a click that finds one unread is dropped.
  const ports::SignalQueuePtr ClickedCh;

  std::int32_t id() const { return id_; }
  std::shared_ptr<MenuItem> AddSubMenuItem(const std::string& title);
  void AddSeparator();
  void SetTitle(const std::string& title);
  void Enable();
  void Disable();
  void Check();
  void Uncheck();
  // What was last asked for, whether or not the menu shows it yet.
  bool Checked() const;
  void Hide();
  void Show();

 private:
  const std::int32_t id_;
  mutable std::shared_mutex mu_;
  bool checked_ = false;
};
using MenuItemPtr = std::shared_ptr<MenuItem>;

MenuItemPtr AddMenuItem(const std::string& title);
void AddSeparator();
void SetTitle(const std::string& title);
// An empty image does nothing.
void SetTemplateIcon(const std::vector<std::uint8_t>& png, bool template_image);

// Called (when set) by the native loop's ready and exit entry points, on the
// main thread. The daemon host sets both before starting the loop.
void SetReadyCallback(std::function<void()> fn);
void SetExitCallback(std::function<void()> fn);

// Runs the native main loop on the calling (main) thread until Quit, with
// the status item or, headless, without one.
void RunLoop(bool headless);
// Delivers the exit callback once, asks the loop to stop and returns at once.
void QuitLoop();
// Runs work while the main queue is served (MivoServeMainQueueWhile).
void ServeMainQueueWhile(const std::function<void()>& work);

// Tests only: forgets every item and restarts the ids at 1.
void ResetForTesting();

}  // namespace mivo::systray::darwin
