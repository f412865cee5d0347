/*
 * Keeps the menu items and passes each change on to the native layer under the item's id. An item
 * goes into a process-wide registry first and is then asked for natively; a click comes back
 * through the C entry points with the tag, is looked up there and lands in the item's queue. The
 * ready and exit callbacks come in the same way, from a record of their own. Locks are released
 * before a callback, a queue send or a native call, so code reached from there may call back into
 * these functions.
 */
#include "internal/adapter/systray/darwin/tray.hpp"

#include <map>
#include <mutex>

#include "internal/adapter/systray/darwin/tray_native.hpp"

namespace mivo::systray::darwin {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::int32_t, MenuItemPtr> items;
  std::int32_t next_id = 1;
};

Registry& TheRegistry() {
  // Never deleted, so no static destructor takes it away from a thread that still uses it while
  // the process exits.
  static auto* r = new Registry();
  return *r;
}

struct Callbacks {
  std::mutex mu;
  std::function<void()> ready;
  std::function<void()> exit;
};

Callbacks& TheCallbacks() {
  static auto* c = new Callbacks();
  return *c;
}

// The id is taken and the item stored under one exclusive lock, so two threads never get the same
// id. The registry's own pointer keeps the item alive after the caller has dropped theirs.
MenuItemPtr Register() {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  auto item = std::make_shared<MenuItem>(r.next_id++);
  r.items.emplace(item->id(), item);
  return item;
}

// Runs a copy of the chosen callback with the lock released: the mutex is not recursive, so a
// callback that set a callback would otherwise deadlock. One that is not set is skipped.
void Call(std::function<void()> Callbacks::*which) {
  std::function<void()> fn;
  {
    std::scoped_lock lock(TheCallbacks().mu);
    fn = TheCallbacks().*which;
  }
  if (fn) fn();
}

}  // namespace

MenuItem::MenuItem(std::int32_t id) : ClickedCh(std::make_shared<ports::SignalQueue>(1)), id_(id) {}

MenuItemPtr MenuItem::AddSubMenuItem(const std::string& title) {
  MenuItemPtr item = Register();
  MivoAddSubMenuItem(id_, item->id(), title.c_str(), 0, 0);
  return item;
}

void MenuItem::AddSeparator() { MivoAddSeparator(id_); }
void MenuItem::SetTitle(const std::string& title) { MivoSetItemTitle(id_, title.c_str()); }
void MenuItem::Enable() { MivoSetItemDisabled(id_, 0); }
void MenuItem::Disable() { MivoSetItemDisabled(id_, 1); }

void MenuItem::Check() {
  {
    std::unique_lock lock(mu_);
    checked_ = true;
  }
  MivoSetItemChecked(id_, 1);
}

void MenuItem::Uncheck() {
  {
    std::unique_lock lock(mu_);
    checked_ = false;
  }
  MivoSetItemChecked(id_, 0);
}

bool MenuItem::Checked() const {
  std::shared_lock lock(mu_);
  return checked_;
}

void MenuItem::Hide() { MivoHideMenuItem(id_); }
void MenuItem::Show() { MivoShowMenuItem(id_); }

MenuItemPtr AddMenuItem(const std::string& title) {
  MenuItemPtr item = Register();
  MivoAddMenuItem(item->id(), title.c_str(), 0, 0);
  return item;
}

// Parent 0 means the top-level menu; ids start at 1, so no item is mistaken for it.
void AddSeparator() { MivoAddSeparator(0); }
void SetTitle(const std::string& title) { MivoSetTitle(title.c_str()); }

void SetTemplateIcon(const std::vector<std::uint8_t>& png, bool template_image) {
  if (png.empty()) return;
  MivoSetIcon(png.data(), static_cast<std::int32_t>(png.size()), template_image ? 1 : 0);
}

void SetReadyCallback(std::function<void()> fn) {
  std::scoped_lock lock(TheCallbacks().mu);
  TheCallbacks().ready = std::move(fn);
}

void SetExitCallback(std::function<void()> fn) {
  std::scoped_lock lock(TheCallbacks().mu);
  TheCallbacks().exit = std::move(fn);
}

void ResetForTesting() {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  // Items a caller still holds live on, but a click under their tag no longer finds them, and a
  // later item can get the same id.
  r.items.clear();
  r.next_id = 1;
}

void RunLoop(bool headless) { headless ? MivoNativeLoopHeadless() : MivoNativeLoop(); }
void QuitLoop() { MivoQuit(); }
void ServeMainQueueWhile(const std::function<void()>& work) {
  // The C function takes a plain non-const pointer, so it gets a local copy; that may live on the
  // stack because the call returns only after work has.
  std::function<void()> fn = work;
  MivoServeMainQueueWhile([](void* data) { (*static_cast<std::function<void()>*>(data))(); }, &fn);
}

}  // namespace mivo::systray::darwin

namespace tray = mivo::systray::darwin;

extern "C" {

void systray_on_ready() { tray::Call(&tray::Callbacks::ready); }
void systray_on_exit() { tray::Call(&tray::Callbacks::exit); }

void systray_menu_item_selected(std::int32_t tag) {
  // Holds the item by shared pointer, so it stays valid once the registry lock is gone.
  tray::MenuItemPtr item;
  {
    tray::Registry& r = tray::TheRegistry();
    std::shared_lock lock(r.mu);
    if (auto it = r.items.find(tag); it != r.items.end()) item = it->second;
  }
  if (item) item->ClickedCh->TrySend(mivo::ports::Tick{});
}

}  // extern "C"
