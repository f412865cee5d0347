/*
 * Keeps delivered notifications in the desktop's shared state and reports each step to its
 * journal. Add asks the present handler first, then stores the notification if authorization is
 * granted, then journals it and queues the completion. g_mu guards only the handler; the rest of
 * the state is reached through the desktop's Read and Write.
 */
#include "macshim/notifications/notifications.hpp"

#include <algorithm>
#include <mutex>

#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::notifications {
namespace {
desktop::Desktop& D() { return desktop::Desktop::Current(); }

std::mutex g_mu;
std::function<unsigned(const Request&)>& WillPresent() {
  // Allocated once and never destroyed, so the handler stays usable while other statics are torn
  // down at exit.
  static auto* handler = new std::function<unsigned(const Request&)>();
  return *handler;
}
}  // namespace

void SetWillPresentHandler(std::function<unsigned(const Request&)> handler) {
  std::scoped_lock lock(g_mu);
  WillPresent() = std::move(handler);
}

void RequestAuthorization(std::function<void(bool, const std::string&)> completion) {
  D().Journal("notification_authorization_request", {});
  D().RequestNotificationAuthorization([completion = std::move(completion)](bool granted) {
    if (completion) completion(granted, "");
  });
}

void Add(const Request& request, std::function<void(const std::string&)> completion) {
  unsigned presentation = 0;
  if (D().Read([](const desktop::State& s) { return s.frontmost == s.self_pid; })) {
    std::function<unsigned(const Request&)> handler;
    {
      std::scoped_lock lock(g_mu);
      // Copied under the lock and called after it is released, so a handler may itself call
      // SetWillPresentHandler without deadlocking.
      handler = WillPresent();
    }
    if (handler) presentation = handler(request);
  }
  const bool granted = D().Write([&](desktop::State& s) {
    if (s.notification_authorization != desktop::Authorization::kGranted) return false;
    // Removing before appending keeps identifiers unique and moves a replaced notification to the
    // end: adding a, b, a leaves b, a.
    std::erase_if(s.notifications, [&](const auto& n) { return n.identifier == request.identifier; });
    s.notifications.push_back({request.identifier, request.title, request.body, request.sound, presentation});
    return true;
  });
  if (granted) {
    D().Journal("notification", {{"identifier", request.identifier},
                                 {"title", request.title},
                                 {"body", request.body},
                                 {"sound", request.sound},
                                 {"presentation", static_cast<std::int64_t>(presentation)}});
  }
  if (completion) {
    dispatch::GlobalQueue()->Async([completion = std::move(completion), granted] {
      // An empty string means success.
      completion(granted ? "" : "Notifications are not allowed for this application");
    });
  }
}

std::vector<desktop::DeliveredNotification> Delivered() {
  return D().Read([](const desktop::State& s) { return s.notifications; });
}

}  // namespace macshim::notifications
