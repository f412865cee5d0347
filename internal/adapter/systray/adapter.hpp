// The status-bar port over the tray backend: the status item's title and
// icon, and its menu of items that report clicks on a queue. Stateless: every
// operation goes to the backend (or, in tests, to functions put in its place
// through Backend()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/systray/darwin/tray.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::systray {

// The backend calls the adapter makes; the tray backend's by default.
struct BackendFuncs {
  std::function<void(const std::string&)> set_title;
  std::function<void(const std::vector<std::uint8_t>&, bool)> set_template_icon;
  std::function<darwin::MenuItemPtr(const std::string&)> add_menu_item;
  std::function<void()> add_separator;
};
BackendFuncs& Backend();

class Adapter : public ports::SystrayPort {
 public:
  ports::SystrayMenuItemPtr AddMenuItem(const std::string& title) override;
  void AddSeparator() override;
  void SetIcon(const std::vector<std::uint8_t>& image, bool template_image) override;
  void SetTitle(const std::string& title) override;
};

std::shared_ptr<Adapter> NewAdapter();

// The native main loop, run on the process's main thread until Quit: with
// the status item (the ready callback runs once it exists) or headless (the
// ready callback still runs). The exit callback runs once when it stops.
void Run(std::function<void()> on_ready, std::function<void()> on_exit);
void RunHeadless(std::function<void()> on_ready, std::function<void()> on_exit);
// Asks the loop to stop and returns at once; any thread.
void Quit();
// Runs work and returns once it has returned, with the main queue served
// meanwhile: by the loop while it runs, else by the calling (main) thread,
// so that work may wait for tasks that wait for the main queue. For the
// daemon's clean-up after the loop has returned.
void ServeMainQueueWhile(const std::function<void()>& work);

}  // namespace mivo::systray
