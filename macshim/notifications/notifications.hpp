// User notifications over the stand-in's desktop: the authorization request
// (answered by the desktop, at once or when a test answers it), adding a
// notification request (delivered ones are kept by identifier, so one with
// the identifier of an earlier one replaces it) and the presentation
// options a delegate asks for while the process is frontmost. Completions
// run on a global queue. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "macshim/desktop/model.hpp"

namespace macshim::notifications {

struct Request {
  std::string identifier;
  std::string title;
  std::string body;
  bool sound = false;
};

// The delegate's answer for a notification delivered while this process is
// frontmost: the presentation options (kPresentBanner | kPresentSound ...).
// None: the system's default (nothing shown while frontmost).
inline constexpr unsigned kPresentBadge = 1;
inline constexpr unsigned kPresentSound = 2;
inline constexpr unsigned kPresentList = 8;
inline constexpr unsigned kPresentBanner = 16;
void SetWillPresentHandler(std::function<unsigned(const Request&)> handler);

void RequestAuthorization(std::function<void(bool granted, const std::string& error)> completion);
// Fails (error text to the completion) without a granted authorization.
void Add(const Request& request, std::function<void(const std::string& error)> completion);
std::vector<desktop::DeliveredNotification> Delivered();

}  // namespace macshim::notifications
