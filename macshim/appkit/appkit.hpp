// Application-kit services over the stand-in's desktop: the workspace
// (running applications, the frontmost one, notifications of launches,
// activations, terminations, space and screen changes), screens in the
// platform's bottom-left coordinates, this process's application object
// (activation policy, run and stop, delegate callbacks), the status item
// and its menu, modal alerts answered by the desktop's script, the general
// pasteboard, the appearance with its observers, the main bundle and the
// application lookup by bundle identifier.
//
// Thread-safe; observers, menu actions and delegate callbacks run on the
// main thread. Alerts must be run on the main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/model.hpp"

namespace macshim::appkit {

using desktop::ActivationPolicy;
using desktop::Note;
using desktop::NoteKind;
using desktop::Point;
using desktop::Rect;

// --- workspace

struct RunningApplication {
  pid_t pid = 0;
  std::string bundle_id;  // may be empty
  std::string name;       // may be empty
  std::string bundle_path;
  ActivationPolicy policy = ActivationPolicy::kRegular;
  bool active = false;
  bool hidden = false;
};

std::vector<RunningApplication> RunningApplications();
std::optional<RunningApplication> FrontmostApplication();
std::optional<RunningApplication> RunningApplicationWithPid(pid_t pid);
std::vector<RunningApplication> RunningApplicationsWithBundleId(const std::string& bundle_id);
// Bundle paths of the applications with the identifier, as Launch Services
// would list them.
std::vector<std::string> ApplicationPathsForBundleId(const std::string& bundle_id);

// Notifications of the workspace and of this application (screen
// parameters), delivered on the main thread.
std::uint64_t AddObserver(NoteKind kind, std::function<void(const Note&)> fn);
void RemoveObserver(std::uint64_t token);

// --- screens

struct ScreenInfo {
  std::uint32_t display_id = 0;
  std::string name;
  Rect frame;  // bottom-left origin on the primary screen, y upwards
  double scale = 1;
};
// The first is the primary screen.
std::vector<ScreenInfo> Screens();
// The screen holding the frontmost application's focused window, else the
// primary screen.
std::optional<ScreenInfo> MainScreen();
// The pointer in the same coordinates.
Point MouseLocation();

// --- this application

// Makes the application object (before it exists, the appearance is read
// from the user defaults only).
void SharedApplication();
void SetActivationPolicy(ActivationPolicy policy);
ActivationPolicy GetActivationPolicy();
// Brings this process to the front.
void ActivateIgnoringOtherApps();

struct AppDelegate {
  std::function<void()> did_finish_launching;
  std::function<void()> will_terminate;
};
// Runs the main loop on the calling thread; the delegate's launch callback
// runs first, on it. Returns after StopApplication.
void RunApplication(AppDelegate delegate);
// Any thread: the run returns once the block running now is done.
void StopApplication();

// --- status item and menus (main thread; item ids are the desktop's)

void CreateStatusItem();
void RemoveStatusItem();
void SetStatusTitle(const std::string& title);
void SetStatusImage(std::size_t png_bytes, bool template_image);
// A new menu item, not yet in a menu. Its action runs on the main thread
// when the item is clicked.
std::uint64_t NewMenuItem(const std::string& title, int tag, std::function<void()> action);
std::uint64_t NewSeparatorItem();
// Appends to the status menu (parent 0) or to an item's submenu, made on
// first use.
void AppendMenuItem(std::uint64_t parent, std::uint64_t item);
bool HasSubmenu(std::uint64_t item);
// The item with the tag: the top-level menu first, then submenus depth
// first in item order.
std::optional<std::uint64_t> MenuItemWithTag(int tag);
void SetMenuItemTitle(std::uint64_t item, const std::string& title);
void SetMenuItemChecked(std::uint64_t item, bool checked);
void SetMenuItemEnabled(std::uint64_t item, bool enabled);
void SetMenuItemHidden(std::uint64_t item, bool hidden);

// --- alerts

inline constexpr int kFirstButtonReturn = 1000;
inline constexpr int kModalStopped = -1000;
// Runs the alert modally on the main thread: 1000 + the button's index, or
// -1000 when it ended without a button. The desktop's script answers; with
// no scripted answer and the default "pending", the alert waits (running
// the main loop) until the desktop is told the answer.
int RunModalAlert(const desktop::Alert& alert);

// --- pasteboard

void PasteboardClear();
void PasteboardSetString(const std::string& text);
std::optional<std::string> PasteboardString();
long PasteboardChangeCount();

// --- appearance and defaults

// Whether the effective appearance is dark; none before the application
// object exists.
std::optional<bool> EffectiveAppearanceIsDark();
// The user default; "AppleInterfaceStyle" reads "Dark" in dark mode.
std::optional<std::string> UserDefaultString(const std::string& key);
std::uint64_t ObserveEffectiveAppearance(std::function<void()> fn);

// This process's bundle identifier; empty outside a bundle.
std::string MainBundleIdentifier();

}  // namespace macshim::appkit
