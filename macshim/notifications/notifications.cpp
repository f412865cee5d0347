#include "macshim/notifications/notifications.hpp"

#include <algorithm>

#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::notifications {
namespace {
desktop::Desktop& D() { return desktop::Desktop::Current(); }
}  // namespace

void RequestAuthorization(std::function<void(bool, const std::string&)> completion) {
  D().Journal("notification_authorization_request", {});
  D().RequestNotificationAuthorization([completion = std::move(completion)](bool granted) {
    if (completion) completion(granted, "");
  });
}

void Add(const Request& request, std::function<void(const std::string&)> completion) {
  const bool granted = D().Write([&](desktop::State& s) {
    if (s.notification_authorization != desktop::Authorization::kGranted) return false;
    std::erase_if(s.notifications, [&](const auto& n) { return n.identifier == request.identifier; });
    s.notifications.push_back({request.identifier, request.title, request.body});
    return true;
  });
  if (granted) {
    D().Journal("notification", {{"identifier", request.identifier}, {"title", request.title}, {"body", request.body}});
  }
  if (completion) {
    dispatch::GlobalQueue()->Async([completion = std::move(completion), granted] {
      completion(granted ? "" : "Notifications are not allowed for this application");
    });
  }
}

std::vector<desktop::DeliveredNotification> Delivered() {
  return D().Read([](const desktop::State& s) { return s.notifications; });
}

}  // namespace macshim::notifications
