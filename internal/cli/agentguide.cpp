/*
 * Renders a Markdown guide for agents that drive the program, fitted to one version. The text is a
 * compile-time template with placeholders in double braces; RenderAgentGuide pairs each
 * placeholder with its value and copies the template to a new string, swapping placeholders as it
 * meets them. It keeps no state between calls, and the caller supplies the version, from which the
 * reference and the documentation address are derived.
 */
#include <array>
#include <string>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/cli/cli.hpp"

namespace mivo::cli {
namespace {

// A raw string, so quotes and backslashes need no escapes, but a closing parenthesis directly
// followed by a double quote would end it early. A placeholder added here needs an entry in the
// values table below; without one it is printed as it stands.
constexpr std::string_view kGuide = R"(# Driving Mivo {{version}}: a guide for agents

This guide is written for Mivo {{version}}, socket protocol {{protocol}}. Where other documentation
disagrees with it, this build is right: it describes the executable you are talking to.

Mivo is a daemon, started with `mivo launch`, that drives the pointer and the user interface
from the keyboard. Every other command is one request over a per-user local socket, answered
with one reply. Every command a hotkey can run is also a command-line command.

## Learn what this build accepts

- `mivo describe --json`: every mode, mode flag, action, option, hook event and hook variable
  of this build. `platforms` lists where a word works; `here` says whether it works on this
  machine's platform.
- `mivo schema config`: the JSON Schema of the configuration file.
- `mivo schema ipc`: the JSON Schema of socket requests, replies and watch lines.
- `mivo <command> --help`: flags and examples of each command; the manual page says the same.
- `mivo doctor --json`: configuration, roles and daemon health; the socket path is under the
  `ipc_endpoint` member.
- Documentation of this version: {{docs}}

## Read what Mivo sees

- `mivo status --json`: enabled or stopped, the active mode, the configuration in use.
- `mivo query displays --json`, `query cursor --json`, `query window --json`,
  `query app --json`: screen geometry in the same coordinates `mivo action move_mouse` takes.
- `mivo query hints --json`: the elements hints mode would label. Run from a terminal it
  reports the terminal's window, because the terminal has the focus.
- `mivo watch --event mode_enter,mode_exit,select`: one JSON line per event. Rebuild your
  state from every snapshot line: a snapshot also follows events you missed.

## Drive it

- Open a mode: `mivo hints --action left_click` (labels appear; the user types one).
- Act at once: `mivo action left_click`, `mivo action snap --text Save`,
  `mivo action scroll_down --steps 3`.
- Several steps in one call: `mivo run 'hints --action left_click' 'action wait_for_mode_exit --bail'`.
- Your own targets: print JSON in the shape `mivo query hints --json` prints and pass it on
  standard input with `mivo hints --targets -`.
- The socket itself: send the requests and read the replies that `mivo schema ipc` describes,
  or use the project's client library at version {{ref}}.

## Change the config

- `mivo config validate` checks a file without a daemon.
- `mivo config set <key> <value>` changes a value at run time and saves it in the override
  file beside the configuration file. Tell the user that it was saved there.
- `mivo config dump` prints the configuration the daemon uses.
- Options whose `here` is false in `describe --json` do nothing on this platform.

## Rules

- Every failing command exits with status 1. A refused request ends standard error with its
  code, as in `(code: ERR_NOT_RUNNING)`: branch on the code, not on the wording.
- `mivo stop` pauses the daemon: modes, actions and `query hints` answer `ERR_NOT_RUNNING`
  until `mivo start`, while status, describe, config and the other queries still answer.
- Ignore keys and events you do not know. Names are added in minor releases and removed only
  in a major release, which raises the protocol number.
- Hint labels go stale when the screen changes: query again before acting on old labels.
- `mivo query hints` returns the text on the user's screen. Do not log it, store it or send
  it anywhere else.
)";

}  // namespace

std::string RenderAgentGuide(std::string_view version) {
  // The array size must match the number of entries. The protocol number is a literal and has to
  // be changed by hand when the protocol changes.
  const std::array<std::pair<std::string_view, std::string>, 4> values{{
      {"{{version}}", std::string(version)},
      {"{{protocol}}", "1"},
      {"{{ref}}", buildinfo::Ref(version)},
      {"{{docs}}", buildinfo::DocsURL(version, "docs/README.md")},
  }};
  // One pass: replaced text is never scanned again.
  std::string out;
  // The extra 256 bytes are headroom for values longer than their placeholders. It only avoids
  // reallocation; longer values still fit.
  out.reserve(kGuide.size() + 256);
  std::size_t i = 0;
  while (i < kGuide.size()) {
    bool replaced = false;
    // The table is searched only at an opening brace, and other characters go straight to the copy
    // below.
    if (kGuide[i] == '{') {
      for (const auto& [key, value] : values) {
        // Near the end substr returns a shorter piece, which simply does not match, so no bounds
        // check is needed.
        if (kGuide.substr(i, key.size()) == key) {
          out += value;
          // Skips the placeholder, not the value: with version "1.2.0", i moves on by 11 while out
          // grows by 5.
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // Also copies a brace that starts no known placeholder. Either this or the replacement
    // advances i, so the loop ends.
    if (!replaced) out += kGuide[i++];
  }
  return out;
}

}  // namespace mivo::cli
