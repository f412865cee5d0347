#include "internal/adapter/hotkeys/darwin/manager.hpp"

#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "internal/adapter/hotkeys/darwin/hotkeytap_native.hpp"
#include "internal/adapter/platform/darwin/exports.hpp"
#include "internal/adapter/platform/darwin/keystring.hpp"

namespace mivo::hotkeys::darwin {
namespace {

using platform::darwin::HotkeyEventKind;

// Native hotkey events wait in one line for one delivery task, so however
// long a callback waits (a press waits for the mode handler while a mode
// activates), a flood of presses holds one thread. A press whose hotkey
// still has a press waiting takes that press's place, and the release that
// belongs to the press left out is left out too; no other release is
// dropped, and each comes after its press. A press that cannot be delivered
// at all (no task can be started) takes its release with it.
class EventLine {
 public:
  void Deliver(const std::shared_ptr<Manager>& target, int id, HotkeyEventKind kind) {
    const bool press = kind == HotkeyEventKind::kPressed;
    if (!press) {
      std::scoped_lock lock(mu_);
      if (skip_release_.erase(id) > 0) return;
    }
    auto pushed = queue_.Push(press ? "press " + std::to_string(id) : std::string(),
                              [target, id, kind] { target->HandleCallback(id, kind); });
    if (pushed && *pushed == syncutil::TaskQueue::Pushed::kQueued) return;
    if (pushed) {
      target->logger()->Debug("Hotkey press joined a waiting one", logging::Int("id", id));
    } else {
      target->logger()->Error("Failed to deliver hotkey event", logging::Int("id", id),
                              logging::Int("kind", static_cast<int>(kind)), logging::Err(pushed.error()));
    }
    if (press) {
      std::scoped_lock lock(mu_);
      skip_release_.insert(id);
    }
  }

 private:
  std::mutex mu_;
  std::set<int> skip_release_;  // hotkeys whose next release is left out
  syncutil::TaskQueue queue_{platform::darwin::DeliveryTasks(), {.workers = 1}};
};

// The manager the native hotkey callback reaches, the last manager's logger
// and the line of events; made on first use, so that a process without
// hotkeys does no work for them at start or exit.
struct Global {
  std::mutex mu;
  std::weak_ptr<Manager> manager;
  logging::LoggerPtr logger = logging::Discard();
  EventLine line;
};
Global& TheGlobal() {
  static auto* global = new Global();
  return *global;
}

}  // namespace

Manager::Manager(logging::LoggerPtr logger) : logger_(logging::OrDiscard(std::move(logger))->Named("hotkeys")) {}

Manager::~Manager() {
  std::unique_lock lock(mu_);
  for (auto& [id, pair] : callbacks_) MivoDestroyHotkeyTap(pair.tap);
  callbacks_.clear();
}

derrors::Result<ports::HotkeyID> Manager::Register(const std::string& key, ports::HotkeyCallback callback) {
  return RegisterWithRelease(key, std::move(callback), nullptr);
}

derrors::Result<ports::HotkeyID> Manager::RegisterWithRelease(const std::string& key, ports::HotkeyCallback on_press,
                                                              ports::HotkeyCallback on_release) {
  std::unique_lock lock(mu_);
  const auto parsed = platform::darwin::ParseKeyString(key);
  if (!parsed) return derrors::Failf(derrors::kInvalidInput, "failed to parse key string: %s", key);
  const ports::HotkeyID id = next_id_++;
  // Native ids are 32-bit; one past that many registrations could only
  // alias an older id, so it is refused instead.
  MivoHotkeyTap* tap = id <= std::numeric_limits<int>::max()
                           ? MivoCreateHotkeyTap(static_cast<int>(id), parsed->key_code, parsed->modifiers,
                                                 &hotkeyCallbackBridge, nullptr)
                           : nullptr;
  if (!tap) {
    return derrors::Failf(derrors::kHotkeyRegisterFailed, "failed to register hotkey %s, check Accessibility permissions",
                          key);
  }
  callbacks_[id] = CallbackPair{std::move(on_press), std::move(on_release), tap};
  return id;
}

void Manager::Unregister(ports::HotkeyID id) {
  std::unique_lock lock(mu_);
  if (auto it = callbacks_.find(id); it != callbacks_.end()) {
    MivoDestroyHotkeyTap(it->second.tap);
    callbacks_.erase(it);
  }
  logger_->Debug("Unregistered hotkey", logging::Int("id", id));
}

void Manager::UnregisterAll() {
  std::unique_lock lock(mu_);
  for (auto& [id, pair] : callbacks_) MivoDestroyHotkeyTap(pair.tap);
  logger_->Debug("Unregistered all hotkeys", logging::Int("count", static_cast<std::int64_t>(callbacks_.size())));
  callbacks_.clear();
}

void Manager::HandleCallback(ports::HotkeyID id, platform::darwin::HotkeyEventKind kind) {
  ports::HotkeyCallback callback;
  {
    std::shared_lock lock(mu_);
    auto it = callbacks_.find(id);
    if (it == callbacks_.end()) {
      logger_->Debug("No callback registered for hotkey", logging::Int("id", id));
      return;
    }
    callback = kind == platform::darwin::HotkeyEventKind::kPressed    ? it->second.press
               : kind == platform::darwin::HotkeyEventKind::kReleased ? it->second.release
                                                                      : nullptr;
  }
  if (!callback) return;
  logger_->Debug(kind == platform::darwin::HotkeyEventKind::kPressed ? "Hotkey pressed" : "Hotkey released",
                 logging::Int("id", id));
  callback();
}

void SetGlobalManager(const std::shared_ptr<Manager>& manager) {
  logging::LoggerPtr logger;
  {
    Global& global = TheGlobal();
    std::scoped_lock lock(global.mu);
    global.manager = manager;
    if (manager) global.logger = manager->logger();
    logger = global.logger;
  }
  logger->Debug(manager ? "Setting global hotkey manager" : "Setting global hotkey manager to nil");
  if (!manager) {
    platform::darwin::SetHotkeyHandler(nullptr);
    return;
  }
  // The native callback waits for nothing: it queues the event for the
  // delivery task, which alone takes the manager's lock.
  platform::darwin::SetHotkeyHandler([](int id, HotkeyEventKind kind) {
    Global& global = TheGlobal();
    std::shared_ptr<Manager> target;
    {
      std::scoped_lock lock(global.mu);
      target = global.manager.lock();
    }
    if (target) global.line.Deliver(target, id, kind);
  });
}

}  // namespace mivo::hotkeys::darwin
