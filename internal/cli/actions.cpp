// `mivo action`: one immediate pointer, scroll, mode-control or keyboard
// action in the running daemon, without entering a mode. Every subcommand
// checks its flags, builds the argument list (the action's name first) and
// sends it as one request with the action "action".
#include <ostream>

#include "internal/cli/query.hpp"
#include "internal/domain/bisect/bisect.hpp"
#include "internal/domain/domain.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::cli {
namespace {

// The names are written out by hand, so a subcommand added in one of the Build functions below has
// to be added to this list too. The deprecated mouse_up and mouse_down and the hidden button
// aliases are registered but left out of it.
constexpr const char* kActionLong =
    "Perform one action in the running daemon without entering a mode.\n"
    "\n"
    "  Click:            left_click, right_click, middle_click\n"
    "  Scroll:           scroll_up, scroll_down, scroll_left, scroll_right, go_top, go_bottom,\n"
    "                    page_up, page_down\n"
    "  Mouse movement:   move_mouse, move_mouse_relative, move_monitor, snap, move_cell, bisect\n"
    "  Mode control:     reset, backspace, wait_for_mode_exit, cycle_hint, refresh_hints,\n"
    "                    session_action, copy_text\n"
    "  Cursor saving:    save_cursor_pos, restore_cursor_pos\n"
    "  Cursor display:   hide_cursor, show_cursor\n"
    "  Key injection:    feed\n"
    "\n"
    "Actions aimed at a point use the active mode's selection when there is one; --bare\n"
    "forces the cursor position. Clicks chain with commas (\"left_click,left_click\"\n"
    "double-clicks, three make a triple click), take --state down / --state up to press and\n"
    "release separately, or --toggle. Held buttons are released when the daemon returns to\n"
    "idle.";

constexpr const char* kActionExamples =
    "  mivo action left_click\n"
    "  mivo action left_click,left_click\n"
    "  mivo action right_click --modifier shift\n"
    "  mivo action left_click --state down\n"
    "  mivo action scroll_down --steps 5\n"
    "  mivo action move_mouse --x 1920 --y 1080\n"
    "  mivo action move_mouse --center\n"
    "  mivo action feed ctrl+c";

// Shared by the plain actions, move_mouse and the scrolls, so that they refuse the pair in the
// same words.
constexpr std::string_view kSelectionAndBare = "--selection and --bare cannot be used together";

// Turns a message into a failed Status with the code kInvalidInput. The run steps return it before
// they reach Send, so a refused combination costs no request.
derrors::Status Invalid(std::string_view message) {
  return derrors::Fail(derrors::New(derrors::kInvalidInput, std::string(message)));
}

// A required flag that was not given, in the parser's own words; checked in
// the run step so that a missing daemon is reported first.
derrors::Status Required(const CLI::Option* option, std::string_view name) {
  // Counts occurrences instead of looking at the value, so an explicit zero passes: `--dx 0` has a
  // count of 1, a missing --dx has 0. The empty Status means success.
  if (option->count() > 0) return {};
  return derrors::Fail(
      derrors::Error::Plain(textfmt::Sprintf("required flag(s) %q not set", name)));
}

// The flags several subcommands share; each subcommand registers the ones it
// has and reads them back into its arguments in one order.
struct Common {
  // The parser writes into these fields by reference, so a Common must live until the run step has
  // read it; callers hold it in a shared_ptr that the run lambda captures. Fields whose flags a
  // subcommand does not register keep these defaults, and Append then leaves them out.
  std::string modifier;
  bool selection = false;
  bool bare = false;
  std::string state;
  bool toggle = false;

  // The second parameter changes only the help text; the scrolls pass "the scroll" to fit their
  // wording.
  void AddModifier(CLI::App* app, std::string_view during = "action") {
    app->add_option("--modifier", modifier,
                    textfmt::Sprintf(
                        "Comma-separated modifier keys to hold during %s (cmd, super, meta, shift, "
                        "alt, option, ctrl)",
                        during));
  }
  void AddTarget(CLI::App* app) {
    app->add_flag("--selection", selection,
                  "Explicitly use the active mode selection as the target point");
    app->add_flag("--bare", bare,
                  "Use the current cursor position even when a mode selection exists");
  }
  // Only registers the two flags. Their conflict and the accepted words of --state are checked in
  // the run step of BuildActionCommand, so another caller would need checks of its own.
  void AddPhases(CLI::App* app) {
    app->add_option("--state", state,
                    "Perform only one half of the click: down presses and holds, up releases");
    app->add_flag("--toggle", toggle,
                  "Release the button when it is held, press and hold it otherwise");
  }
  // Writes only what was set, so the daemon applies its own defaults to the rest. The order is
  // fixed whatever the user typed: `--toggle --modifier shift` becomes "--modifier=shift",
  // "--toggle". An empty --modifier value counts as not given.
  void Append(std::vector<std::string>& args) const {
    if (!modifier.empty()) args.push_back("--modifier=" + modifier);
    if (selection) args.push_back("--selection");
    if (bare) args.push_back("--bare");
    if (!state.empty()) args.push_back("--state=" + state);
    if (toggle) args.push_back("--toggle");
  }
};

// Adds one subcommand under the group; the daemon check runs before `run`.
Command& AddSub(Tree& tree, Command& group, std::string use, std::string short_help,
                std::string long_help, ArgRule rule = ArbitraryArgs()) {
  // The new command hangs under the group, and its rule for positional words defaults to accepting
  // them; feed and snap pass stricter ones.
  Command& cmd = tree.Add(&group, std::move(use), std::move(short_help), std::move(long_help),
                          std::move(rule));
  Env& env = tree.env();
  CLI::App* parent = group.app;
  // Runs later, after this function has returned, so it keeps references to the tree and its Env,
  // which must outlive the command, and a copy of the group's parser pointer.
  cmd.pre_run = [&env, &tree, parent]() -> derrors::Status {
    // The group passes unknown words through for chains; a subcommand's
    // unknown flag lands there too and is refused here.
    if (const auto extra = tree.Remaining(parent); !extra.empty()) {
      // Refused before the daemon check, so a mistyped flag is reported even when no daemon runs.
      // Only the first leftover word is named.
      return derrors::Fail(derrors::Error::Plain("unknown flag: " + extra.front()));
    }
    return env.RequireDaemon();
  };
  return cmd;
}

// The one way out for every subcommand except snap, which needs its reply decoded. The first
// element of args must be the action's name; the reply is handled against env.out.
derrors::Status Send(Env& env, std::vector<std::string> args) {
  return env.Communicator().SendAndHandle(env.out, "action", std::move(args));
}

// Clicks and the other plain actions: --modifier always, the target flags
// when the action aims at a point, the phase flags for the three clicks.
Command& BuildActionCommand(Tree& tree, Command& group, const std::string& name,
                            std::string short_help, std::string long_help, bool targetable,
                            bool phases) {
  Command& cmd = AddSub(tree, group, name, std::move(short_help), std::move(long_help));
  // Shared ownership keeps the flag storage alive: the parser holds references into it, and the
  // run lambda below holds the pointer, so the values are still there after this function returns.
  auto c = std::make_shared<Common>();
  c->AddModifier(cmd.app);
  if (targetable) c->AddTarget(cmd.app);
  if (phases) c->AddPhases(cmd.app);
  Env& env = tree.env();
  // The same checks serve all variants. Where the target or phase flags were not registered, their
  // fields stay false or empty and the checks pass.
  cmd.run = [&env, c, name]() -> derrors::Status {
    if (c->selection && c->bare) return Invalid(kSelectionAndBare);
    if (!c->state.empty() && c->toggle)
      return Invalid("--state and --toggle cannot be used together");
    // The comparison is exact, so "Down" is refused. An empty value is treated as if --state had
    // not been given, which makes this a whole click.
    if (!c->state.empty() && c->state != "down" && c->state != "up") {
      return derrors::Failf(derrors::kInvalidInput, "invalid --state %q: expected down or up",
                            c->state);
    }
    // For `mivo action left_click --state down --modifier shift` the request carries "left_click",
    // "--modifier=shift", "--state=down".
    std::vector<std::string> args{name};
    c->Append(args);
    return Send(env, std::move(args));
  };
  return cmd;
}

// Registers the three clicks, the two deprecated names and nine hidden aliases, all through
// BuildActionCommand, so they share its checks. Each one sends its own name; an alias is not
// rewritten into the click it stands for.
void BuildClicks(Tree& tree, Command& group) {
  const char* kClickLong =
      "Click at the active mode's selection when there is one, else at the cursor. --modifier\n"
      "holds keys during the click (shift for Shift+click, option for Option+click). --state\n"
      "down and --state up press and release separately, for drags; --toggle binds both\n"
      "halves to one key.";
  BuildActionCommand(tree, group, "left_click", "Perform left click", kClickLong, true, true);
  BuildActionCommand(tree, group, "right_click", "Perform right click", kClickLong, true, true);

  // These two get target flags but no phase flags, because the name already says which half of the
  // click is meant.
  for (const auto& [name, help, replacement] :
       {std::tuple{"mouse_up", "Release left mouse button (deprecated)", "left_click --state up"},
        std::tuple{"mouse_down", "Press left mouse button (deprecated)",
                   "left_click --state down"}}) {
    Command& cmd = BuildActionCommand(
        tree, group, name, help,
        textfmt::Sprintf("%s the left mouse button. Deprecated: use \"mivo action %s\" instead.",
                         std::string_view(name) == "mouse_up" ? "Release" : "Press and hold",
                         replacement),
        true, false);
    Env& env = tree.env();
    // Wraps the pre_run that AddSub installed instead of replacing it: the old one is copied into
    // `check` before the assignment and called last, so the unknown-flag and daemon checks still
    // run. The names are copied into strings because the lambda outlives the loop.
    cmd.pre_run = [&env, check = cmd.pre_run, name = std::string(name),
                   replacement = std::string(replacement)]() {
      // Goes to the error stream, so scripts reading standard output are not disturbed, and comes
      // before the checks, so the warning shows even when they fail.
      env.err << textfmt::Sprintf(
          "warning: \"mivo action %s\" is deprecated; use \"mivo action %s\" instead\n", name,
          replacement);
      return check();
    };
  }
  BuildActionCommand(
      tree, group, "middle_click", "Perform middle click",
      std::string(kClickLong) + "\nUseful for opening links in new tabs and for panning canvases.",
      true, true);

  // Hidden aliases of the clicks' phases: left_mouse_down and the others.
  const std::pair<const char*, const char*> phases[] = {
      {"down", "Press and hold the %s mouse button"},
      {"up", "Release the %s mouse button"},
      {"toggle", "Release the %s mouse button when held, press and hold it otherwise"}};
  // Three buttons times three phases. For "right" and "toggle" the name is right_mouse_toggle and
  // the help calls it equal to `mivo action right_click --toggle`; for "left" and "down" it names
  // `left_click --state down`.
  for (const char* button : {"left", "right", "middle"}) {
    for (const auto& [phase, format] : phases) {
      const std::string name = textfmt::Sprintf("%s_mouse_%s", button, phase);
      const std::string short_help = textfmt::Sprintf(format, button);
      const std::string spelled = textfmt::Sprintf(
          "mivo action %s_click %s", button,
          std::string_view(phase) == "toggle" ? "--toggle" : "--state " + std::string(phase));
      Command& cmd =
          BuildActionCommand(tree, group, name, short_help,
                             short_help + ".\n\nEquivalent to " + spelled + ".", true, false);
      // An empty group name keeps the alias out of the help listing while the parser still accepts
      // it.
      cmd.app->group("");
    }
  }
}

void BuildMoves(Tree& tree, Command& group) {
  Env& env = tree.env();
  {
    Command& cmd =
        AddSub(tree, group, "move_mouse", "Move mouse cursor to absolute position",
               "Move the cursor to a point. Coordinates are relative to the current display.\n"
               "--center moves to the center of the active screen and --window to the center of\n"
               "the focused window; --x and --y with either are offsets from that center. Without\n"
               "coordinates the active mode's selection is the target when there is one; --bare\n"
               "forces the cursor position.");
    // The option pointers are kept beside the values because 0 is a valid coordinate: only the
    // occurrence count tells `--x 0` from no --x at all.
    struct Flags {
      int x = 0, y = 0;
      bool center = false, window = false, selection = false, bare = false;
      CLI::Option* x_opt = nullptr;
      CLI::Option* y_opt = nullptr;
    };
    auto f = std::make_shared<Flags>();
    f->x_opt = AddIntFlag(cmd.app, "--x", f->x,
                          "X coordinate (pixels), or the horizontal offset with --center");
    f->y_opt = AddIntFlag(cmd.app, "--y", f->y,
                          "Y coordinate (pixels), or the vertical offset with --center");
    cmd.app->add_flag("--center", f->center, "Move to the center of the active screen");
    cmd.app->add_flag("--window", f->window, "Move to the center of the focused window");
    cmd.app->add_flag("--selection", f->selection, "Explicitly move to the active mode selection");
    cmd.app->add_flag("--bare", f->bare,
                      "Use the current cursor position when no explicit target is provided");
    cmd.run = [&env, f]() -> derrors::Status {
      const bool has_x = f->x_opt->count() > 0, has_y = f->y_opt->count() > 0;
      // A selection is a complete target by itself, so it excludes every other way of naming a
      // point, including a single offset.
      if (f->selection && (f->center || f->window || has_x || has_y)) {
        return Invalid("--selection cannot be combined with --x, --y, --center, or --window");
      }
      if (f->selection && f->bare) return Invalid(kSelectionAndBare);
      if (f->center && f->window) return Invalid("--center and --window cannot be used together");
      // Without a center, one coordinate alone names no point, so `--x 50` is refused. With
      // --center or --window the numbers are offsets and one is enough: `--center --x 50` passes.
      // Giving neither coordinate passes too and leaves the choice of target to the daemon.
      if (!f->center && !f->window && !f->selection && has_x != has_y) {
        return Invalid("both --x and --y are required when using absolute coordinates");
      }
      std::vector<std::string> args{"move_mouse"};
      if (f->center) args.push_back("--center");
      if (f->window) args.push_back("--window");
      // Sent only when given, so the daemon can tell an omitted coordinate from one that is 0.
      if (has_x) args.push_back(textfmt::Sprintf("--x=%d", f->x));
      if (has_y) args.push_back(textfmt::Sprintf("--y=%d", f->y));
      if (f->selection) args.push_back("--selection");
      if (f->bare) args.push_back("--bare");
      return Send(env, std::move(args));
    };
  }
  {
    Command& cmd = AddSub(tree, group, "move_mouse_relative", "Move mouse cursor relatively",
                          "Move the cursor by a delta: positive values move right and down.");
    // The first member holds --dx and the second --dy. The pair is shared with the run lambda
    // because the parser fills it after this function has returned.
    auto d = std::make_shared<std::pair<int, int>>(0, 0);
    CLI::Option* dx =
        AddIntFlag(cmd.app, "--dx", d->first, "Delta X (pixels, positive=right, negative=left)");
    CLI::Option* dy =
        AddIntFlag(cmd.app, "--dy", d->second, "Delta Y (pixels, positive=down, negative=up)");
    cmd.run = [&env, d, dx, dy]() -> derrors::Status {
      // Both deltas are needed even when one is zero: `--dx 10` alone fails on "dy", while `--dx
      // 10 --dy 0` is sent. With both missing, dx is the one reported.
      if (auto s = Required(dx, "dx"); !s) return s;
      if (auto s = Required(dy, "dy"); !s) return s;
      // Joining the value with "=" keeps a negative delta in the same word as its flag, as in
      // "--dx=-5".
      return Send(env, {"move_mouse_relative", textfmt::Sprintf("--dx=%d", d->first),
                        textfmt::Sprintf("--dy=%d", d->second)});
    };
  }
  {
    Command& cmd =
        AddSub(tree, group, "move_monitor", "Move cursor and overlay to another monitor",
               "Move the cursor and any open overlay (hints, grid, recursive grid) to the next\n"
               "monitor, to the previous one with --previous, or to the one named with --name\n"
               "(display names as the system reports them, matched without regard to case).");
    auto name = std::make_shared<std::string>();
    auto previous = std::make_shared<bool>(false);
    CLI::Option* name_opt = cmd.app->add_option(
        "--name", *name, "Target monitor by display name (e.g. \"Built-in Retina Display\")");
    cmd.app->add_flag("--previous", *previous,
                      "Cycle to the previous monitor instead of the next one");
    cmd.run = [&env, name, previous, name_opt]() -> derrors::Status {
      std::vector<std::string> args{"move_monitor"};
      // Tests for presence, not content, so that `--name ""`, for example from an unset shell
      // variable, is refused instead of quietly moving to the next monitor.
      if (name_opt->count() > 0) {
        if (name->empty()) return Invalid("--name value must not be empty");
        if (*previous) return Invalid("--previous cannot be used with --name");
        args.push_back("--name=" + *name);
      }
      // Reached with *previous set only when no --name was given. With neither flag the request is
      // the bare "move_monitor", which means the next monitor.
      if (*previous) args.push_back("--previous");
      return Send(env, std::move(args));
    };
  }
}

// The positional rule for feed. One blank key refuses the whole call, so `feed a " " b` does not
// get as far as feeding "a".
derrors::Status ValidateFeedArgs(const Command&, const std::vector<std::string>& keys) {
  if (keys.empty()) {
    return Invalid(
        "feed requires at least one key (e.g., mivo action feed o, mivo action feed ctrl+c)");
  }
  for (const auto& k : keys) {
    if (strutil::TrimSpace(k).empty()) return Invalid("feed keys cannot be empty");
  }
  return {};
}

void BuildModeControl(Tree& tree, Command& group) {
  Env& env = tree.env();
  {
    // The first word of the usage string is the subcommand's name; the rest documents its
    // positional words.
    Command& cmd = AddSub(
        tree, group, "feed <key> [key...]", "Feed keys directly to the operating system",
        "Send keys or chords to the operating system, or with --mode through Mivo's own mode\n"
        "and action handling.",
        ValidateFeedArgs);
    cmd.example =
        "  mivo action feed o\n"
        "  mivo action feed ctrl+c\n"
        "  mivo action feed Cmd+Shift+P\n"
        "  mivo action feed h e l l o Return\n"
        "  mivo action feed --mode j\n"
        "  mivo action feed --mode escape\n"
        "  mivo action feed --mode g g";
    auto mode = std::make_shared<bool>(false);
    cmd.app->add_flag("--mode", *mode, "Feed keys into Mivo's own mode system instead of the OS");
    // Unlike the other run steps this one reads positional words, so it keeps a reference to its
    // Command. The tree must therefore keep that object at the same address until the command
    // runs.
    cmd.run = [&env, &cmd, mode]() {
      std::vector<std::string> args{"feed"};
      if (*mode) args.push_back("--mode");
      // Keys are trimmed just as ValidateFeedArgs trimmed them for its check, so no word is empty
      // here. They follow --mode and keep the order typed, which is the order they are meant to be
      // pressed in.
      for (const auto& k : cmd.args) args.emplace_back(strutil::TrimSpace(k));
      return Send(env, std::move(args));
    };
  }
  // Takes neither target nor phase flags, since it acts on the mode's input and not on a point.
  // The same holds for the other plain actions registered in this function.
  BuildActionCommand(
      tree, group, "reset", "Reset current mode input state",
      "Reset the active mode's input (grid input, recursive-grid depth) without leaving it.", false,
      false);
  BuildActionCommand(
      tree, group, "backspace", "Apply backspace in current mode",
      "The active mode's own backspace: hints input, grid input or subgrid, recursive-grid\n"
      "backtrack.",
      false, false);
  {
    Command& cmd = AddSub(
        tree, group, "wait_for_mode_exit", "Wait until mode exits",
        "Block until the current mode exits and the daemon is idle. --bail aborts an action\n"
        "chain when the mode exits without a completed selection. Bounded by --timeout.");
    auto bail = std::make_shared<bool>(false);
    cmd.app->add_flag("--bail", *bail,
                      "Abort the action chain if the mode exits without a selection");
    // There is no polling loop here: the command sends a single request, and the waiting happens
    // behind Send, within the --timeout limit.
    cmd.run = [&env, bail]() {
      std::vector<std::string> args{"wait_for_mode_exit"};
      if (*bail) args.push_back("--bail");
      return Send(env, std::move(args));
    };
  }
  // The pair shares one loop because both take only --slot and must validate it in the same way;
  // otherwise a name accepted on saving could be refused on restoring.
  for (const auto& [name, help, long_help] :
       {std::tuple{
            "save_cursor_pos", "Save current cursor position",
            "Save the cursor position in the slot \"default\", or in the one --slot names, so "
            "that\n"
            "nested sequences do not overwrite each other's saves. The occupied slots show as\n"
            "saved_cursor_slots in \"mivo status --json\"."},
        std::tuple{
            "restore_cursor_pos", "Restore saved cursor position",
            "Move the cursor back to the position saved in the slot and empty the slot; a second\n"
            "restore of the same slot finds nothing and succeeds without moving."}}) {
    Command& cmd = AddSub(tree, group, name, help, long_help);
    auto slot = std::make_shared<std::string>();
    cmd.app->add_option("--slot", *slot, "Named slot to use instead of the default one");
    cmd.run = [&env, slot, name = std::string(name)]() -> derrors::Status {
      // An empty slot skips the check and is not sent, so `--slot ""` behaves like no --slot and
      // uses the default one. This differs from move_monitor, where an empty --name is an error.
      if (!slot->empty() && !strutil::IsIdentifier(*slot)) {
        return derrors::Failf(
            derrors::kInvalidInput,
            "invalid --slot %q: names start with a letter and may contain letters, digits, "
            "underscores, and dashes",
            *slot);
      }
      std::vector<std::string> args{name};
      if (!slot->empty()) args.push_back("--slot=" + *slot);
      return Send(env, std::move(args));
    };
  }
  {
    Command& cmd = AddSub(
        tree, group, "cycle_hint", "Cycle through visible hints",
        "Move forward through the visible hints (backward with --backward), wrapping at the\n"
        "end. Needs hints mode.");
    auto backward = std::make_shared<bool>(false);
    cmd.app->add_flag("--backward", *backward,
                      "Cycle to the previous hint instead of the next one");
    // Only the backward direction is spelled out in the request; forward is what the name alone
    // means.
    cmd.run = [&env, backward]() {
      std::vector<std::string> args{"cycle_hint"};
      if (*backward) args.push_back("--backward");
      return Send(env, std::move(args));
    };
  }
  BuildActionCommand(
      tree, group, "refresh_hints", "Rescan hints with the current session's flags",
      "Rescan and redraw the hints with the session's flags: a --strategy or --capture-scope\n"
      "cycle stays on its entry, and filters, action and --on-exit steps carry over. Needs\n"
      "hints mode; refuses a session opened with --targets; a rescan that finds nothing\n"
      "ends hints mode.",
      false, false);
  BuildActionCommand(
      tree, group, "session_action", "Run the hints session's --action at the cursor",
      "Run the open hints session's --action at the cursor, with its --modifier and any\n"
      "sticky modifiers, and leave the mode open. Meant as a step of a [hints.select_with]\n"
      "entry; does nothing in a session opened without --action.",
      false, false);
  BuildActionCommand(
      tree, group, "copy_text", "Copy the selected hint's text to the clipboard",
      "Copy the text of the hint selected last (its value, else its title, else its\n"
      "description) to the clipboard. Fails when no hint was selected since a mode last\n"
      "opened or the hint has no text; never copies a password field's text.",
      false, false);
  BuildActionCommand(tree, group, "hide_cursor", "Hide system cursor",
                     "Hide the system cursor until show_cursor runs or the daemon exits.", false,
                     false);
  BuildActionCommand(tree, group, "show_cursor", "Show system cursor",
                     "Show the system cursor again.", false, false);
}

void BuildScrolls(Tree& tree, Command& group) {
  Env& env = tree.env();
  // The third member says whether the action takes --steps. The four jumps have a fixed distance,
  // so for them the flag is not registered and their help does not mention it.
  const std::tuple<const char*, const char*, bool> scrolls[] = {
      {"scroll_up", "Scroll up", true},
      {"scroll_down", "Scroll down", true},
      {"scroll_left", "Scroll left", true},
      {"scroll_right", "Scroll right", true},
      {"go_top", "Scroll to top of page", false},
      {"go_bottom", "Scroll to bottom of page", false},
      {"page_up", "Scroll up by half page", false},
      {"page_down", "Scroll down by half page", false},
  };
  for (const auto& [name, help, has_steps] : scrolls) {
    Command& cmd = AddSub(
        tree, group, name, help,
        std::string(help) +
            " at the active mode's selection when there is one, else at the cursor." +
            (has_steps ? "\nThe configured step is used unless --steps gives one in pixels." : ""));
    // Uses the modifier and target flags of Common but not the phases, so state and toggle stay
    // unset and Append adds nothing for them.
    auto c = std::make_shared<Common>();
    auto steps = std::make_shared<int>(0);
    c->AddModifier(cmd.app, "the scroll");
    c->AddTarget(cmd.app);
    // Stays null for the jumps. The run lambda captures this pointer and uses it in place of
    // has_steps, so it must test for null before asking for the count.
    CLI::Option* steps_opt = nullptr;
    if (has_steps) {
      steps_opt = AddIntFlag(
          cmd.app, "--steps", *steps,
          "Override the scroll step amount (pixels). The configured default is used when omitted");
    }
    cmd.run = [&env, c, steps, steps_opt, name = std::string(name)]() -> derrors::Status {
      if (c->selection && c->bare) return Invalid(kSelectionAndBare);
      std::vector<std::string> args{name};
      c->Append(args);
      if (steps_opt != nullptr && steps_opt->count() > 0) {
        // Checked only when the flag was given, so the initial 0 never triggers it, while an
        // explicit `--steps 0` or a negative number is refused. Omitting the flag leaves the
        // configured step in force.
        if (*steps <= 0) return Invalid("--steps must be a positive integer");
        // Sent as two words, after the shared flags: `scroll_down --steps 5 --modifier shift`
        // becomes "scroll_down", "--modifier=shift", "--steps", "5".
        args.push_back("--steps");
        args.push_back(std::to_string(*steps));
      }
      return Send(env, std::move(args));
    };
  }
}

// move_cell and bisect: a direction checked by its parser and sent as typed.
void BuildCellMoves(Tree& tree, Command& group) {
  Env& env = tree.env();
  // Builds the list of accepted cuts for the help text from the names bisect itself uses. The loop
  // relies on the Cut values running from 0 to 7, so its bound must change if a cut is added or
  // removed. The first name gets no separator.
  std::string cuts;
  for (int i = 0; i < 8; ++i)
    cuts += (i ? ", " : "") + std::string(bisect::String(static_cast<bisect::Cut>(i)));
  // What differs between the two commands; the loop below supplies the rest. The check member lets
  // each use its own parser for --direction.
  struct Spec {
    const char* name;
    const char* help;
    std::string long_help;
    std::string direction_help;
    const char* count_help;
    std::function<derrors::Status(std::string_view)> check;
    std::string example;
  };
  const Spec specs[] = {
      {"move_cell", "Move the current selection to a neighboring cell",
       "Slide the active mode's selection by cells without changing the layer: the recursive\n"
       "grid at its current depth (crossing into the neighbouring region at an edge), the grid's\n"
       "open subgrid. Stops at the screen edge; does nothing in modes without a cell selection.",
       "Direction to move (left, right, up, down)", "Number of cells to move",
       [](std::string_view d) -> derrors::Status {
         if (auto r = domain::ParseDirection(d); !r) return derrors::Fail(r.error());
         return {};
       },
       "  mivo action move_cell --direction right\n  mivo action move_cell --direction up --count "
       "2"},
      {"bisect", "Keep half, or a quadrant, of the bisect region",
       "Keep the named half or quadrant in bisect mode; --count repeats the cut as one press that\n"
       "one backspace takes back. The cursor moves to the center of what is left. Does nothing\n"
       "outside bisect mode.",
       "Half or quadrant to keep (" + cuts + ")", "Times to repeat the cut as one press",
       [](std::string_view d) -> derrors::Status {
         if (auto r = bisect::ParseCut(d); !r) return derrors::Fail(r.error());
         return {};
       },
       "  mivo action bisect --direction left\n  mivo action bisect --direction up_left\n"
       "  mivo action bisect --direction down --count 3"},
  };
  for (const Spec& spec : specs) {
    Command& cmd = AddSub(tree, group, spec.name, spec.help, spec.long_help);
    cmd.example = spec.example;
    auto direction = std::make_shared<std::string>();
    // Starts at 1, so a command without --count does a single step.
    auto count = std::make_shared<int>(1);
    CLI::Option* direction_opt =
        cmd.app->add_option("--direction", *direction, spec.direction_help);
    AddIntFlag(cmd.app, "--count", *count, spec.count_help);
    // Check and name are copied into the lambda because specs is a local array, gone by the time
    // the command runs.
    cmd.run = [&env, direction, count, direction_opt, check = spec.check,
               name = std::string(spec.name)]() -> derrors::Status {
      // Comes before the parser's check so that a missing --direction is reported as a missing
      // flag and not as an invalid empty direction.
      if (auto s = Required(direction_opt, "direction"); !s) return s;
      if (auto s = check(*direction); !s) return s;
      if (*count < 1) return Invalid("--count must be at least 1");
      // The count is included even when it was not typed: `move_cell --direction up --count 2`
      // sends "move_cell", "--direction=up", "--count=2", and without --count the last word is
      // "--count=1".
      return Send(env, {name, "--direction=" + *direction, textfmt::Sprintf("--count=%d", *count)});
    };
  }
}

void BuildSnap(Tree& tree, Command& group) {
  Env& env = tree.env();
  // Passes NoArgs in place of the permissive default, so a stray positional word is refused here.
  Command& cmd = AddSub(
      tree, group, "snap", "Move the cursor onto the nearest clickable element",
      "Move the cursor onto the nearest element hints would label, or with --direction onto\n"
      "the next one that way, without labels or a mode, and print where it landed and the\n"
      "element's role. Outside a mode it searches the active screen from the cursor; inside\n"
      "grid, recursive grid or bisect, the region the mode has narrowed to, and the mode's\n"
      "selection follows the cursor.\n"
      "\n"
      "Without a direction the smallest element containing the starting point wins, else the\n"
      "nearest, an element in the same row beating a slightly nearer one in the next; containers\n"
      "win only when nothing smaller is in range. With a direction it steps from the element "
      "under\n"
      "the cursor along the row or column. The cursor lands on the center of the element's part\n"
      "inside the region. When nothing is found the cursor stays and the action fails (the rest\n"
      "of a binding still runs unless the step ends with --bail-on-error). --strategy defaults to\n"
      "the one hints would use for the focused application.",
      NoArgs());
  cmd.example =
      "  mivo action snap\n"
      "  mivo action snap --direction right\n"
      "  mivo action snap --role button\n"
      "  mivo action snap --text save --json\n"
      "  mivo action snap --strategy vision --bare";
  struct Flags {
    std::string strategy, direction;
    // Vectors, because these flags may be repeated; each occurrence adds one element.
    std::vector<std::string> roles, texts;
    bool bare = false, json = false;
  };
  auto f = std::make_shared<Flags>();
  cmd.app->add_option("--strategy", f->strategy,
                      "How elements are found: axtree, vision, contour or segment");
  cmd.app->add_option(
      "--direction", f->direction,
      "Step to the next element left, right, up or down instead of the nearest one");
  // By default the parser lets a vector option swallow the words after its first value. Turning
  // that off makes each --role take exactly one word, and the same goes for --text below.
  cmd.app
      ->add_option(
          "--role", f->roles,
          "Only snap to these roles, comma-separated, as hints --role takes them. Repeatable")
      ->allow_extra_args(false);
  cmd.app
      ->add_option("--text", f->texts,
                   "Only snap to elements whose title, description or value contains one of these, "
                   "comma-separated. Repeatable")
      ->allow_extra_args(false);
  cmd.app->add_flag("--bare", f->bare,
                    "Ignore the mode's region and search the screen from the cursor");
  cmd.app->add_flag("--json", f->json, "Print the answer as a JSON object");
  // The strategy and direction are passed on as typed without a check here, so a wrong word is
  // answered by the daemon and not by this command.
  cmd.run = [&env, f]() -> derrors::Status {
    std::vector<std::string> args{"snap"};
    if (!f->strategy.empty()) args.push_back("--strategy=" + f->strategy);
    if (!f->direction.empty()) args.push_back("--direction=" + f->direction);
    // Comma lists are not split here. `--role button,link --role tab` is sent as
    // "--role=button,link" and "--role=tab", in that order.
    for (const auto& r : f->roles) args.push_back("--role=" + r);
    for (const auto& t : f->texts) args.push_back("--text=" + t);
    if (f->bare) args.push_back("--bare");
    // Uses RunQuery and not Send because the reply holds data to show. --json is not part of the
    // request; it is handed over here to choose between JSON and the text from PrintSnap.
    return RunQuery<SnapData>(env, f->json, "action", std::move(args), PrintSnap);
  };
}

}  // namespace

void AddActionCommands(Tree& tree) {
  // Leaves before anything is built when the tree does not want this group, which saves
  // registering all its subcommands.
  if (!tree.Wants("action")) return;
  Env& env = tree.env();
  // The null parent puts the group directly under the root.
  Command& group =
      tree.Add(nullptr, "action", "Perform immediate mouse, scroll, and keyboard actions",
               kActionLong, ArbitraryArgs());
  group.example = kActionExamples;
  // A chain such as "left_click,left_click" names no subcommand: the group
  // takes it and every word after it as typed.
  group.app->remove_option(group.app->get_option("args"));
  // Parsing stops at the first word the group does not know, and that word and the rest are left
  // in order for tree.Remaining. Flags behind a chain thus arrive untouched. With fallthrough off,
  // such words are not offered to the root either.
  group.app->prefix_command();
  group.app->fallthrough(false);
  // So the root's flags still work after a subcommand, the group knows them
  // too (kept out of its help, which lists them as global flags).
  group.app->add_option("-c,--config", env.config_path, "Path to config file")->group("");
  // Bound to the same env field that the request code reads, so it does not matter at which level
  // the flag is given.
  AddIntFlag(group.app, "--timeout", env.timeout, "IPC timeout in seconds")->group("");
  group.pre_run = [&env]() { return env.RequireDaemon(); };
  // Runs when no subcommand matched. It refers to the group's Command object, which must stay in
  // place while the Build functions below add more commands to the tree.
  group.run = [&env, &tree, &group]() -> derrors::Status {
    std::vector<std::string> words = tree.Remaining(group.app);
    words.insert(words.end(), group.args.begin(), group.args.end());
    // Only the first word decides: a comma in it marks a chain. `left_click,left_click --modifier
    // shift` is sent whole, while an unknown single name such as `foo`, or no word at all, gets
    // the message below. The names inside the chain are not checked here.
    if (words.empty() || words.front().find(',') == std::string::npos) {
      return Invalid(
          "action subcommand required (e.g., mivo action left_click, mivo action scroll_up)");
    }
    return Send(env, std::move(words));
  };
  // The subcommands are added after the group's parser is set up, and each receives the group so
  // that its pre_run can look for words left over there.
  BuildClicks(tree, group);
  BuildMoves(tree, group);
  BuildModeControl(tree, group);
  BuildScrolls(tree, group);
  BuildSnap(tree, group);
  BuildCellMoves(tree, group);
}

}  // namespace mivo::cli
