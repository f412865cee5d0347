// The mode commands: hints, grid, recursive_grid, scroll, bisect,
// monitor_select, mode <name>, vim and idle. Their flags come from the
// mode-command grammar's descriptor table, so a command carries exactly the
// flags its mode accepts; the command reads them into an activation, checks
// it, renders the canonical argument list and sends it as one request.
#include "internal/cli/modeflags.hpp"

namespace mivo::cli {
namespace {

using domain::Mode;

// What one mode command is built from. The texts stay in the program's
// read-only data until their command is built, and a run builds only the
// command it runs, so no run copies the help of the others.
struct ModeConfig {
  // Decides three things at once: the command's name through ModeString, the flags ModeFlags
  // attaches, and whether a positional name is expected, which is so for kMode alone.
  Mode mode;
  // The views point at string literals, which live as long as the program, so the table owns no
  // memory. Point them at nothing shorter-lived; BuildModeCommand makes owned strings of the two
  // help texts when it adds the command.
  std::string_view short_help;
  // Line breaks are written into the literals by hand, at a width that suits a terminal, and an
  // empty line separates paragraphs. The texts end without a newline.
  std::string_view long_help;
  // One invocation per line, indented by two spaces, again without a newline after the last.
  std::string_view example;
  // The last member, so an entry that leaves it out gets an empty view. Only recursive_grid sets
  // it, to offer the spelling with a hyphen.
  std::string_view alias;  // another name of the command, or empty
};

// Builds one command from its table entry: the help, the positional rule, the alias, the flags and
// the action. Parsing comes after this function has returned, so whatever the action needs later
// must be captured by the closure or owned by the tree.
void BuildModeCommand(Tree& tree, const ModeConfig& config) {
  // An owned string, because the closure below keeps a copy. It is also the command name sent to
  // the daemon, so a user who types the alias still sends the mode's own name.
  const std::string name(domain::ModeString(config.mode));
  // Both spellings are offered, or recursive-grid on the command line would not find
  // recursive_grid. A mode without an alias repeats its own name here, so the list never holds an
  // empty word. Returning early leaves the tree untouched: no texts are copied and no flags
  // attached.
  if (!tree.Wants(name, {config.alias.empty() ? std::string_view(name) : config.alias})) return;
  // Captured by reference below, so the environment must outlive the command's run.
  Env& env = tree.env();
  // User-defined modes share one command and are told apart by a word after it, as in mivo mode
  // window. The other modes are fully named by the command itself and take no positional word.
  const bool custom = config.mode == Mode::kMode;
  // The <name> in the usage text goes together with ExactArgs(1), and Read takes that one word as
  // the activation's name. For mivo mode window, cmd.args holds window. Keep the two conditionals
  // in step: a usage that shows a name without the matching rule would mislead the user.
  Command& cmd = tree.Add(nullptr, custom ? "mode <name>" : name, std::string(config.short_help),
                          std::string(config.long_help), custom ? ExactArgs(1) : NoArgs());
  cmd.example = config.example;
  // Registered with the parser as well, so both spellings reach the same command, flags and
  // action. The check for an empty alias matters because most entries have none.
  if (!config.alias.empty()) cmd.app->alias(std::string(config.alias));

  // With no list of names, Attach adds every flag the mode accepts. It has to happen now, while
  // the command is being built, because the parser can fill only the slots it already knows.
  auto flags = ModeFlags::Attach(cmd.app, config.mode);

  // The shared pointer is captured by value, and that copy keeps the slots alive for the parser to
  // write into and for Read to look at. The command is captured by reference because its args are
  // filled in after this point; the closure is stored in that same command. The name is copied
  // because the local string ends with this function.
  cmd.run = [&env, &cmd, name, flags]() -> derrors::Status {
    // Parsing is over by now, so the slots and cmd.args are final. This step may also consume
    // standard input, when --targets is given as a single hyphen, and it runs the grammar's
    // validation.
    auto activation = flags->Read(env, cmd.args);
    if (!activation) return derrors::Fail(activation.error());
    // The request is rebuilt from the activation instead of forwarding the typed words. Read has
    // applied the flags in table order and turned a hyphen for --targets into the text it stands
    // for, so the daemon gets the targets themselves and needs no access to this process's input.
    std::vector<std::string> args = modecmd::Render(*activation);
    // Checked only now, so that a wrong flag is reported without a daemon.
    if (auto running = env.RequireDaemon(); !running) return running;
    // The arguments are moved because nothing uses them afterwards. The reply is handled by the
    // communicator, which gets the output stream, and its status becomes the command's result.
    return env.Communicator().SendAndHandle(env.out, name, std::move(args));
  };
}

constexpr ModeConfig kModeCommands[] = {
    {Mode::kBisect, "Activate bisect navigation mode",
     "Narrow a region down to a point by halves and quarters. The region starts as the\n"
     "whole screen (or the focused window with --capture-scope window) and is drawn divided\n"
     "in four; each press keeps a half or a quadrant and the cursor moves to the center of\n"
     "what is left. Ten quadrant cuts take a 1920x1080 screen down to two pixels.\n"
     "\n"
     "Default keys: h j k l keep a half, y u b n a quadrant, ` toggles cursor following,\n"
     "Space starts over, Backspace takes the last cut back, Shift+L / Shift+R / Shift+M\n"
     "click left, right or middle, Escape exits.",
     "  mivo bisect\n"
     "  mivo bisect --capture-scope window\n"
     "  mivo bisect --cursor-selection-mode hold\n"
     "  mivo bisect --toggle"},
    {Mode::kGrid, "Launch grid mode for mouseless navigation",
     "Overlay a labelled grid on the screen and narrow it by typing coordinates. Useful\n"
     "where hints find nothing: custom canvases, graphics, embedded web views.\n"
     "\n"
     "--action sets the action to run on the chosen point. --no-subgrid selects a cell's\n"
     "center as soon as its label is typed, without the 3x3 subgrid.",
     "  mivo grid\n"
     "  mivo grid --action left_click\n"
     "  mivo grid --action right_click\n"
     "  mivo grid --action left_click --repeat\n"
     "  mivo grid --no-subgrid --action move_mouse"},
    {Mode::kHints, "Launch hints mode for clickable elements",
     "Scan the focused window for interactive elements and overlay short letter codes;\n"
     "typing a code clicks its element.\n"
     "\n"
     "--action chooses what happens to the element, and --repeat reopens the mode after it.\n"
     "--search opens a search field over the hints' text (--hide-on-empty-search hides every\n"
     "hint until it has text); a label typed after a space narrows the matches, and\n"
     "--confirm-on-label confirms as soon as one match is left. --exit-on-unmatched leaves\n"
     "on a key that matches no hint. --role and --text keep only some elements, as in\n"
     "--role button,link or --text save,cancel.\n"
     "\n"
     "--strategy chooses how elements are found: axtree reads the accessibility tree;\n"
     "vision uses the platform's text recognition and, with the contour detector, button\n"
     "shapes; contour analyses the edges and contours of the focused window's pixels, is\n"
     "faster than vision and yields no text to search; segment splits the pixels into\n"
     "controls, pictures and words, puts one hint on each button, field and word, is faster\n"
     "than contour, has no options and yields no text. The capture strategies scan the\n"
     "focused window unless --capture-scope screen is given. --split-word (vision only)\n"
     "hints each word separately. `mivo query hints` lists the elements without the overlay.\n"
     "\n"
     "--label-direction normal (the default) avoids labels that are prefixes of others and\n"
     "prefers shorter ones; reverse spreads the labels across the alphabet.",
     "  mivo hints\n"
     "  mivo hints --action left_click\n"
     "  mivo hints --action right_click --repeat\n"
     "  mivo hints --action left_click --modifier cmd\n"
     "  mivo hints --action left_click --on-exit 'action scroll_down'\n"
     "  mivo hints --search\n"
     "  mivo hints --search --hide-on-empty-search\n"
     "  mivo hints --search --confirm-on-label\n"
     "  mivo hints --exit-on-unmatched\n"
     "  mivo hints --role button,link\n"
     "  mivo hints --text save,cancel\n"
     "  mivo hints --strategy vision --capture-scope screen\n"
     "  mivo hints --strategy vision --split-word\n"
     "  mivo hints --label-direction reverse"},
    {Mode::kIdle, "Exit the current navigation mode",
     "Exit the current navigation mode (hints, grid, recursive-grid, scroll) and return to\n"
     "idle. Useful for scripting mode transitions.",
     "  mivo idle"},
    {Mode::kMode, "Enter a mode declared in your config",
     "Activate a mode declared under [modes.<name>]. Such a mode has no logic of its own: it\n"
     "captures the keyboard, shows its indicator and answers every key from its\n"
     "[modes.<name>.hotkeys] table. Escape returns to idle unless the table rebinds it.",
     "  mivo mode window\n"
     "  mivo mode window --toggle"},
    {Mode::kMonitorSelect, "Launch monitor selection mode",
     "Pick a display by its label; the pointer moves to it as soon as the typed label is\n"
     "unique. With one monitor the command does nothing.",
     "  mivo monitor_select\n"
     "  mivo monitor_select --toggle"},
    {Mode::kRecursiveGrid, "Activate recursive-grid navigation mode",
     "Overlay a grid of cells (3x3 by default, on the keys r t y / f g h / v b n, left to right\n"
     "then top to bottom) that narrows on each key down to a minimum size. Backspace goes\n"
     "back a level, `action move_cell --direction=<dir>` slides the selection at the current\n"
     "depth, the reset key (default Space) starts over and the exit key (default Escape)\n"
     "leaves.",
     "  mivo recursive-grid\n"
     "  mivo recursive-grid --action left_click\n"
     "  mivo recursive-grid --action left_click --repeat\n"
     "  mivo recursive-grid --zoom-to-depth 2\n"
     "  mivo recursive-grid --zoom-to-depth 3 --action left_click",
     "recursive-grid"},
    {Mode::kScroll, "Launch scroll mode for vim-style scrolling",
     "Scroll at the pointer from the keyboard: j/k scroll down and up, h/l left and right,\n"
     "d/u a page down and up, gg/G to the top and bottom. Escape returns to idle.",
     "  mivo scroll\n"
     "  mivo scroll --toggle"},
    {Mode::kVim, "Activate vim mode over the screen's text",
     "Read the text of the focused window (or of the whole screen with --capture-scope screen)\n"
     "and put a vim cursor on it. The mode draws the cursor, the selection and a status line\n"
     "over the screen; keys go to the vim engine until Escape (with nothing pending) or :q\n"
     "leaves the mode.\n"
     "\n"
     "What works: normal, visual (characterwise, linewise and block), insert, replace and\n"
     "command-line modes; motions with counts, text objects, operators, registers, macros,\n"
     "dot-repeat, marks and jumps, search with / and ? and :s substitute, ex commands, multiple\n"
     "cursors, digraphs, and key mappings ([vim.keymaps] in the configuration). Yanks go to the\n"
     "system clipboard and flash.\n"
     "\n"
     "Edits are replayed in the application, the last one first, so that the places still to\n"
     "change do not move: a click places the application's caret, Shift+Right selects the\n"
     "characters to replace, and the new text is typed (or Delete pressed). Edits on one line\n"
     "follow each other with arrow keys, and the next line waits until the application shows\n"
     "the last change. A command that enters insert mode (i, a, o, c ...) places the caret (c\n"
     "selects what it changes) and then passes every key straight to the application until\n"
     "Escape; the cursor then lands on the last character typed. u and Ctrl+R press the\n"
     "application's own undo and redo (Cmd+Z, Cmd+Shift+Z). After every change the screen is\n"
     "read again. One key makes one change, of at most 64 edits and 2000 typed and replaced\n"
     "characters.\n"
     "\n"
     "Mouse: Return or gc left-clicks at the cursor, gr right-clicks, gm middle-clicks and gh\n"
     "moves the pointer there; a count of 2 or 3 clicks that many times. After a click the\n"
     "screen is read again. The ex commands :leftclick, :rightclick and :middleclick take a\n"
     "count too; :movemouse moves the pointer, and :leftdown, :leftup, :rightdown, :rightup,\n"
     ":middledown and :middleup press or release a button. Return in visual mode drags over the\n"
     "selection, which selects it in the application, and leaves the mode. s starts a label\n"
     "jump: type a few characters of the text, then the label of the match to go to. ]i and [i\n"
     "go to the next and the previous icon.\n"
     "\n"
     "Scrolling scrolls the application under the cursor: Ctrl+E and Ctrl+Y two lines down and\n"
     "up, Ctrl+D and Ctrl+U half the region, Ctrl+F and Ctrl+B most of a page, zh and zl eight\n"
     "columns left and right (a count sets the columns), zH and zL half the width, and zz also\n"
     "centres the cursor's line in the application. j or k on the last or first line scrolls a\n"
     "third of the region, and keeps scrolling while held. The text is read again once the\n"
     "screen has changed; keys that only scroll are served at once meanwhile. Ctrl+L reads the\n"
     "screen again.\n"
     "\n"
     "Containers: the text is cut into containers (a paragraph, a list, a sidebar, a table\n"
     "cell, a button's label, the line numbers beside code) laid out one after the other in\n"
     "reading order, each as a block of its own. ic and ac select the container around the\n"
     "cursor and, again, the one around that; Ctrl+W h/j/k/l moves to the container beside,\n"
     "Ctrl+W w and Ctrl+W W to the next and previous one in reading order.\n"
     "\n"
     "The screen is read twice. A fast read comes first, so that you can move at once; an\n"
     "accurate read and a search for small controls, which join the text as icons (□),\n"
     "follow in the background, and the status line shows \"reading…\" until they are in. The\n"
     "accurate text replaces the fast one as soon as no command is half typed, the cursor\n"
     "staying on the same spot of the screen. The first accurate read after an install or a\n"
     "macOS update prepares text recognition, which takes about a minute.\n"
     "\n"
     "Scripts: the fast read knows the Latin script, read as English. The accurate read finds\n"
     "the language itself and knows the Latin script of English, French, German, Italian,\n"
     "Spanish, Portuguese and Vietnamese, Cyrillic (Russian, Ukrainian), Thai and Arabic. When\n"
     "Chinese, Japanese or Korean is among your preferred languages, a second accurate pass\n"
     "reads that script, and its lines take the place of the ones the first pass misread.",
     "  mivo vim\n"
     "  mivo vim --capture-scope screen\n"
     "  mivo vim --cursor-selection-mode hold"},
};

}  // namespace

// Offers every entry to the tree and leaves the choice to BuildModeCommand, which returns at once
// for a command that is not wanted. Calling it is therefore cheap even though the help texts are
// long. The table order is the order in which wanted commands are added.
void AddModeCommands(Tree& tree) {
  // Entries are taken by reference; copying one would be harmless, since it holds only a mode and
  // views of literals.
  for (const ModeConfig& config : kModeCommands) BuildModeCommand(tree, config);
}

}  // namespace mivo::cli
