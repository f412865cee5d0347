/*
 * Shows a title and body as a desktop notification, or prints them to stderr when the process has
 * no bundle identifier. The first notification installs the presentation handler and asks for
 * authorization. Posts made before the answer wait in a list and run in their order once it
 * arrives; later ones use the stored answer at once. Parking and answering share one serial queue,
 * so a post is either in the list before the answer or finds it resolved.
 */
#include <sha2.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/alerts_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/notifications/notifications.hpp"

namespace dispatch = macshim::dispatch;
namespace notifications = macshim::notifications;

namespace {

constexpr int kLogWarn = 2;

// Set up on the first notification of the process. The flags and the
// pending list are touched only on the serial set-up queue.
struct NotificationState {
  std::shared_ptr<dispatch::Queue> queue = dispatch::NewSerialQueue("com.mivo.notification.setup");
  std::vector<std::function<void(bool granted)>> pending;
  bool resolved = false;
  bool granted = false;
};

// Guards only the shared pointer in CurrentState(), not what it points to; the queue serializes
// that.
std::mutex g_mu;
std::shared_ptr<NotificationState>& CurrentState() {
  static auto* state = new std::shared_ptr<NotificationState>();
  return *state;
}

void OnAuthorization(const std::shared_ptr<NotificationState>& state, bool granted, const std::string& error) {
  if (!error.empty()) {
    mivoNativeLog(kLogWarn, "Notification authorization failed", error.c_str());
  } else if (!granted) {
    mivoNativeLog(kLogWarn, "Notification authorization denied", nullptr);
  }
  // The by-reference captures rely on Sync running the block before it returns.
  state->queue->Sync([&] {
    state->granted = granted;
    state->resolved = true;
    for (auto& post : state->pending) post(granted);
    state->pending.clear();
  });
}

std::shared_ptr<NotificationState> SetUpOnce() {
  std::scoped_lock lock(g_mu);
  std::shared_ptr<NotificationState>& state = CurrentState();
  if (state) return state;
  state = std::make_shared<NotificationState>();
  // Shown as banners with sound even while this process is frontmost.
  notifications::SetWillPresentHandler(
      [](const notifications::Request&) { return notifications::kPresentBanner | notifications::kPresentSound; });
  // The callback holds its own reference to the state, so an answer that comes after a reset still
  // finds a live queue and list.
  notifications::RequestAuthorization([state](bool granted, const std::string& error) {
    OnAuthorization(state, granted, error);
  });
  return state;
}

void Post(const std::string& title, const std::string& body) {
  notifications::Request request{MivoNotificationIdentifier(title, body), title, body, true};
  notifications::Add(request, [](const std::string& error) {
    if (!error.empty()) mivoNativeLog(kLogWarn, "Failed to add notification request", error.c_str());
  });
}

}  // namespace

std::string MivoNotificationIdentifier(std::string_view title, std::string_view body) {
  std::string text;
  text.reserve(title.size() + body.size() + 1);
  // The separator keeps different splits apart: "ab" with "c" and "a" with "bc" would otherwise
  // hash alike.
  text.append(title).push_back('\x1F');
  text.append(body);
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), hex);
  return std::string("mivo.notification.") + hex;
}

extern "C" {

void MivoShowNotification(const char* title, const char* body) {
  std::string t = title ? title : "Mivo";
  std::string b = body ? body : "";
  if (macshim::appkit::MainBundleIdentifier().empty()) {
    std::fprintf(stderr, "Mivo: [%s] %s\n", t.c_str(), b.c_str());
    return;
  }
  std::shared_ptr<NotificationState> state = SetUpOnce();
  // The flag is tested on the queue, not on the calling thread, where an answer could slip in
  // between test and parking and leave the post waiting for good.
  state->queue->Async([state, t = std::move(t), b = std::move(b)] {
    auto post = [t, b](bool granted) {
      // After a refusal the text is dropped without a further log line.
      if (granted) Post(t, b);
    };
    if (state->resolved) {
      post(state->granted);
    } else {
      state->pending.push_back(std::move(post));
    }
  });
}

void MivoResetNotificationsForTesting() {
  std::scoped_lock lock(g_mu);
  CurrentState().reset();
  notifications::SetWillPresentHandler(nullptr);
}

}  // extern "C"
