// The desktop file: a JSON description of a desktop (screens, applications
// with their windows and accessibility trees, the frontmost application,
// the pointer, input sources, appearance, permissions and the answers the
// desktop gives to alerts and notification requests). docs/stand-in.md
// describes the format; examples/desktops/ holds the default desktop and a
// second one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "macshim/desktop/model.hpp"

namespace macshim::desktop {

// Reads a desktop from JSON text. A fault is answered as one message that
// names the source and the fault ("<source>: screens[1].frame must be ...").
std::expected<State, std::string> ParseDesktop(std::string_view json, std::string_view source);
// Reads a desktop file; the message names the file.
std::expected<State, std::string> LoadDesktopFile(const std::string& path);

// The desktop used when none is named: one 1512x982 screen at scale 2, a
// frontmost file browser with a small window of a dozen clickable elements,
// a Dock and a menu bar.
State DefaultDesktop();
std::string_view DefaultDesktopJson();

}  // namespace macshim::desktop
