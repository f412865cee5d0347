/*
 * Presents one shared desktop::State as application-kit services. Queries copy what they need out
 * of the state inside Read and return plain values, so callers hold no references into it. Changes
 * go through Write, and those to the status item, menus and pasteboard are followed by a Journal
 * entry once Write has returned. Menu items live in one map keyed by id, while the status menu and
 * submenus hold only ids. The run loop, and an alert waiting for its answer, are driven by
 * dispatch::MainLoop.
 */
#include "macshim/appkit/appkit.hpp"

#include <algorithm>

#include "macshim/dispatch/dispatch.hpp"

namespace macshim::appkit {
namespace {

using desktop::State;

desktop::Desktop& D() { return desktop::Desktop::Current(); }

// Being active is not stored per application; it is derived by comparing the pid with the
// frontmost one, so the application and the state must come from the same Read.
RunningApplication Describe(const desktop::App& a, const State& s) {
  return RunningApplication{a.pid, a.bundle_id, a.name, a.bundle_path, a.policy, s.frontmost == a.pid, a.hidden};
}

// Turns a frame measured downwards from the top left into one measured upwards from the primary
// screen's bottom left. The new y is that of the frame's lower edge: with a primary height of 900,
// a screen at y -1080 and 1080 high ends at 0, giving 900. x and the size stay as they are.
ScreenInfo ToAppKit(const desktop::Screen& screen, double primary_height) {
  const Rect& f = screen.frame;
  return ScreenInfo{screen.display_id, screen.name, Rect{f.x, primary_height - (f.y + f.height), f.width, f.height},
                    screen.scale};
}

// The first screen in the list counts as the primary one, so the order of the list sets the origin
// for all converted coordinates. Without screens the height is 0.
double PrimaryHeight(const State& s) { return s.screens.empty() ? 0 : s.screens.front().frame.height; }

void JournalMenu(const std::string& op, const desktop::MenuItem& item) {
  D().Journal("menu", {{"op", op},
                       {"tag", static_cast<std::int64_t>(item.tag)},
                       {"title", item.title},
                       {"checked", item.checked},
                       {"enabled", item.enabled},
                       {"hidden", item.hidden}});
}

// Changes one menu item and records the change.
void ChangeItem(std::uint64_t id, const std::string& op, const std::function<void(desktop::MenuItem&)>& change) {
  // The copy is taken inside Write, after the change, so the journal shows the item as this call
  // left it. An unknown id leaves it empty, and nothing is recorded.
  std::optional<desktop::MenuItem> changed;
  D().Write([&](State& s) {
    auto it = s.menu_items.find(id);
    if (it == s.menu_items.end()) return;
    change(it->second);
    changed = it->second;
  });
  if (changed) JournalMenu(op, *changed);
}

// Goes over the ids twice, so a match on this level wins over one nested under an earlier sibling.
// Ids with no entry in the map are skipped in both passes.
std::optional<std::uint64_t> FindTag(const State& s, const std::vector<std::uint64_t>& ids, int tag) {
  for (std::uint64_t id : ids) {
    if (auto it = s.menu_items.find(id); it != s.menu_items.end() && it->second.tag == tag) return id;
  }
  for (std::uint64_t id : ids) {
    auto it = s.menu_items.find(id);
    if (it == s.menu_items.end() || !it->second.has_submenu) continue;
    if (auto found = FindTag(s, it->second.submenu, tag)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<RunningApplication> RunningApplications() {
  return D().Read([](const State& s) {
    std::vector<RunningApplication> out;
    for (const desktop::App& a : s.apps) out.push_back(Describe(a, s));
    return out;
  });
}

// The pid and the application are read in two separate steps, so the result is empty if the
// application is gone by the second.
std::optional<RunningApplication> FrontmostApplication() { return RunningApplicationWithPid(D().Read([](const State& s) { return s.frontmost; })); }

std::optional<RunningApplication> RunningApplicationWithPid(pid_t pid) {
  return D().Read([pid](const State& s) -> std::optional<RunningApplication> {
    const desktop::App* a = s.FindApp(pid);
    if (!a) return std::nullopt;
    return Describe(*a, s);
  });
}

std::vector<RunningApplication> RunningApplicationsWithBundleId(const std::string& bundle_id) {
  std::vector<RunningApplication> out;
  for (RunningApplication& a : RunningApplications()) {
    // Applications may have an empty identifier; without the first test, an empty argument would
    // match all of those.
    if (!bundle_id.empty() && a.bundle_id == bundle_id) out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::string> ApplicationPathsForBundleId(const std::string& bundle_id) {
  std::vector<std::string> out;
  for (const RunningApplication& a : RunningApplicationsWithBundleId(bundle_id)) {
    // Several running instances of one bundle give a single path, placed where the first of them
    // was listed.
    if (!a.bundle_path.empty() && std::find(out.begin(), out.end(), a.bundle_path) == out.end()) {
      out.push_back(a.bundle_path);
    }
  }
  return out;
}

std::uint64_t AddObserver(NoteKind kind, std::function<void(const Note&)> fn) { return D().Observe(kind, std::move(fn)); }
void RemoveObserver(std::uint64_t token) { D().Unobserve(token); }

std::vector<ScreenInfo> Screens() {
  return D().Read([](const State& s) {
    std::vector<ScreenInfo> out;
    for (const desktop::Screen& screen : s.screens) out.push_back(ToAppKit(screen, PrimaryHeight(s)));
    return out;
  });
}

// Starts from the primary screen and moves to another only if the frontmost application has a
// window whose centre lies on it. A missing application, window list or window record therefore
// leaves the primary screen; only an empty screen list gives no result.
std::optional<ScreenInfo> MainScreen() {
  return D().Read([](const State& s) -> std::optional<ScreenInfo> {
    if (s.screens.empty()) return std::nullopt;
    const desktop::Screen* main = &s.screens.front();
    if (const desktop::App* front = s.FindApp(s.frontmost); front && !front->windows.empty()) {
      // A focused window number of 0 means none, and the first window in the list stands in.
      const std::uint32_t number = front->focused_window ? front->focused_window : front->windows.front();
      if (auto it = s.windows.find(number); it != s.windows.end()) {
        const Rect& w = it->second.frame;
        // The centre picks one screen for a window that spans two. A window at (1500, 100) of 400
        // by 300 has its centre at (1700, 250). Both it and the screen frames are still in
        // top-left coordinates here; the conversion comes at the return.
        const Point centre{w.x + w.width / 2, w.y + w.height / 2};
        for (const desktop::Screen& screen : s.screens) {
          // There is no early exit, so where frames overlap the last matching screen is taken.
          if (screen.frame.Contains(centre)) main = &screen;
        }
      }
    }
    return ToAppKit(*main, PrimaryHeight(s));
  });
}

Point MouseLocation() {
  // A point has no height to subtract, unlike a frame: with a primary height of 900, y 100 becomes
  // 800.
  return D().Read([](const State& s) { return Point{s.pointer.x, PrimaryHeight(s) - s.pointer.y}; });
}

void SharedApplication() {
  D().Write([](State& s) { s.application_object = true; });
}

void SetActivationPolicy(ActivationPolicy policy) {
  D().Write([policy](State& s) {
    // Has no effect while this process is not in the application list; the getter then answers
    // kAccessory.
    if (desktop::App* self = s.FindApp(s.self_pid)) self->policy = policy;
  });
}

ActivationPolicy GetActivationPolicy() {
  return D().Read([](const State& s) {
    const desktop::App* self = s.FindApp(s.self_pid);
    return self ? self->policy : ActivationPolicy::kAccessory;
  });
}

// The inner Read has finished before ActivateApp is called. Whether the activation worked is not
// reported.
void ActivateIgnoringOtherApps() { (void)D().ActivateApp(D().Read([](const State& s) { return s.self_pid; })); }

void RunApplication(AppDelegate delegate) {
  SharedApplication();
  // Queued before the loop starts, because Run does not return until the loop is stopped. Either
  // callback may be left empty.
  if (delegate.did_finish_launching) dispatch::MainQueue()->Async(delegate.did_finish_launching);
  dispatch::MainLoop::Run();
  // Reached only after the loop has ended, so this runs on the calling thread and not as a queued
  // block.
  if (delegate.will_terminate) delegate.will_terminate();
}

void StopApplication() { dispatch::MainLoop::Stop(); }

void CreateStatusItem() {
  D().Write([](State& s) { s.status_item.exists = true; });
  D().Journal("status_item", {{"op", std::string("create")}});
}

void RemoveStatusItem() {
  // Resets the title, image and menu list along with the existence flag. The menu items stay in
  // the map, so their ids still work with the setters, but MenuItemWithTag no longer reaches them
  // because it starts from the status menu.
  D().Write([](State& s) { s.status_item = desktop::StatusItem{}; });
  D().Journal("status_item", {{"op", std::string("remove")}});
}

void SetStatusTitle(const std::string& title) {
  // Write passes back whether the item existed at the moment of the change, so the journal entry
  // matches what was done and a call without a status item leaves no trace.
  const bool exists = D().Write([&](State& s) {
    if (s.status_item.exists) s.status_item.title = title;
    return s.status_item.exists;
  });
  if (exists) D().Journal("status_item", {{"op", std::string("title")}, {"title", title}});
}

void SetStatusImage(std::size_t png_bytes, bool template_image) {
  const bool exists = D().Write([&](State& s) {
    if (s.status_item.exists) {
      // Only the size of the image is kept, not its data.
      s.status_item.image_bytes = png_bytes;
      s.status_item.image_template = template_image;
    }
    return s.status_item.exists;
  });
  if (exists) {
    D().Journal("status_item", {{"op", std::string("image")},
                                {"bytes", static_cast<std::int64_t>(png_bytes)},
                                {"template", template_image}});
  }
}

std::uint64_t NewMenuItem(const std::string& title, int tag, std::function<void()> action) {
  return D().Write([&](State& s) {
    desktop::MenuItem item;
    // The id is taken and the counter advanced in the same Write as the insertion, so two callers
    // can't get the same id.
    item.id = s.next_menu_item++;
    item.title = title;
    item.tag = tag;
    item.action = std::move(action);
    s.menu_items.emplace(item.id, item);
    return item.id;
  });
}

std::uint64_t NewSeparatorItem() {
  return D().Write([](State& s) {
    desktop::MenuItem item;
    // Separators draw from the same counter as ordinary items, so an id names one entry whichever
    // kind it is.
    item.id = s.next_menu_item++;
    item.separator = true;
    item.enabled = false;
    s.menu_items.emplace(item.id, item);
    return item.id;
  });
}

void AppendMenuItem(std::uint64_t parent, std::uint64_t item) {
  // Stays empty if the item, or a parent other than 0, is unknown; the menus are then unchanged
  // and nothing is journaled.
  std::optional<desktop::MenuItem> added;
  D().Write([&](State& s) {
    auto it = s.menu_items.find(item);
    if (it == s.menu_items.end()) return;
    if (parent == 0) {
      s.status_item.menu.push_back(item);
    } else {
      auto p = s.menu_items.find(parent);
      if (p == s.menu_items.end()) return;
      p->second.has_submenu = true;
      p->second.submenu.push_back(item);
    }
    added = it->second;
  });
  if (added) JournalMenu(added->separator ? "add_separator" : "add", *added);
}

bool HasSubmenu(std::uint64_t item) {
  return D().Read([item](const State& s) {
    auto it = s.menu_items.find(item);
    return it != s.menu_items.end() && it->second.has_submenu;
  });
}

std::optional<std::uint64_t> MenuItemWithTag(int tag) {
  return D().Read([tag](const State& s) { return FindTag(s, s.status_item.menu, tag); });
}

void SetMenuItemTitle(std::uint64_t item, const std::string& title) {
  // Capturing by reference works here because ChangeItem calls the function before it returns.
  ChangeItem(item, "title", [&](desktop::MenuItem& m) { m.title = title; });
}
void SetMenuItemChecked(std::uint64_t item, bool checked) {
  ChangeItem(item, "checked", [&](desktop::MenuItem& m) { m.checked = checked; });
}
void SetMenuItemEnabled(std::uint64_t item, bool enabled) {
  ChangeItem(item, "enabled", [&](desktop::MenuItem& m) { m.enabled = enabled; });
}
void SetMenuItemHidden(std::uint64_t item, bool hidden) {
  ChangeItem(item, "hidden", [&](desktop::MenuItem& m) { m.hidden = hidden; });
}

// Tries the scripted answer first and returns at once if there is one. Otherwise it publishes the
// alert as pending and runs the main loop until an answer arrives or the loop is stopped. All
// three ways out go through record, so each leaves one "alert" entry.
int RunModalAlert(const desktop::Alert& alert) {
  // Maps a button index to the return code, so index 2 gives 1002, and a negative index to
  // kModalStopped. An index outside the button list is journaled with an empty answer instead of
  // reading past the end.
  auto record = [&](int index) {
    D().Journal("alert", {{"message", alert.message},
                          {"informative", alert.informative},
                          {"style", alert.style},
                          {"icon", alert.icon},
                          {"answer", index >= 0 && index < static_cast<int>(alert.buttons.size())
                                         ? alert.buttons[index]
                                         : std::string()}});
    return index >= 0 ? kFirstButtonReturn + index : kModalStopped;
  };
  if (std::optional<int> scripted = D().ScriptedAlertAnswer(alert)) return record(*scripted);
  // Must come before the wait, since whoever answers finds the alert through this pending entry.
  D().SetPendingAlert(alert);
  D().Journal("alert_waiting", {{"message", alert.message}});
  std::optional<int> answer;
  dispatch::MainLoop::RunUntil([&] {
    answer = D().TakeAlertAnswer();
    return answer.has_value();
  });
  if (!answer) {  // the loop was stopped first
    // Withdraws the alert, which would otherwise still look open after this call has returned.
    D().SetPendingAlert(std::nullopt);
    return record(-1);
  }
  return record(*answer);
}

void PasteboardClear() {
  D().Write([](State& s) {
    s.pasteboard.clear();
    // Clearing counts as a change of its own, so the usual clear followed by a write raises the
    // count by 2.
    ++s.pasteboard_changes;
  });
  D().Journal("pasteboard", {{"op", std::string("clear")}});
}

void PasteboardSetString(const std::string& text) {
  D().Write([&](State& s) {
    s.pasteboard = text;
    ++s.pasteboard_changes;
  });
  D().Journal("pasteboard", {{"op", std::string("write")}, {"text", text}});
}

std::optional<std::string> PasteboardString() {
  // The result always holds a value: an empty pasteboard reads as an empty string, not as none.
  return D().Read([](const State& s) { return std::optional<std::string>(s.pasteboard); });
}

long PasteboardChangeCount() {
  return D().Read([](const State& s) { return s.pasteboard_changes; });
}

std::optional<bool> EffectiveAppearanceIsDark() {
  return D().Read([](const State& s) -> std::optional<bool> {
    if (!s.application_object) return std::nullopt;
    return s.dark;
  });
}

std::optional<std::string> UserDefaultString(const std::string& key) {
  return D().Read([&](const State& s) -> std::optional<std::string> {
    // In light mode the key is absent; there is no "Light" value. Unlike
    // EffectiveAppearanceIsDark, this works before the application object exists.
    if (key == "AppleInterfaceStyle" && s.dark) return std::string("Dark");
    return std::nullopt;
  });
}

std::uint64_t ObserveEffectiveAppearance(std::function<void()> fn) {
  // Drops the note, which the callback has no use for. The token comes from the same Observe call
  // as in AddObserver, so RemoveObserver takes it too.
  return D().Observe(NoteKind::kAppearanceChanged, [fn = std::move(fn)](const Note&) { fn(); });
}

std::string MainBundleIdentifier() {
  return D().Read([](const State& s) { return s.self_bundle_id; });
}

}  // namespace macshim::appkit
