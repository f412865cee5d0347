/*
 * Turns the JSON description of a simulated desktop into a State. ParseDesktop parses the text and
 * hands the root to a Reader, which walks it section by section, fills one State and stops at the
 * first fault; the fault travels as an exception and leaves as an error string prefixed with the
 * source. Elements may name one another before they are defined, so the walk records names and
 * references and a later pass turns them into node ids. LoadDesktopFile adds reading from disk,
 * making image paths relative to the desktop file and checking picture headers, while
 * DefaultDesktop feeds the built-in text through the same parser.
 */
#include "macshim/desktop/file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "macshim/desktop/layouts.hpp"
#include "macshim/desktop/picture.hpp"

namespace macshim::desktop {
namespace {

using nlohmann::json;

// A fault in the file, with the path of the value at fault. Thrown only
// inside this file and caught by ParseDesktop.
struct Fault {
  // Begins with the path, as in "screens[0].scale must be above 0"; ParseDesktop puts the source's
  // name in front.
  std::string message;
};

// Being noreturn, it lets callers go on after a failed check as if the check had passed, and lets
// ValueOf end without a return. An empty path stands for the root object and is spelled out in the
// message.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw Fault{(path.empty() ? std::string("the top level") : path) + " " + what};
}

// At the root the key stands alone, without a leading dot: "" and "zoom" give "zoom", while "zoom"
// and "api" give "zoom.api".
std::string Key(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Refusing unknown keys makes a misspelt optional key an error instead of a silently used default.
// The object check comes first, so callers can look keys up in j afterwards without testing its
// type again.
void OnlyKeys(const json& j, const std::string& path, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(path, "must be an object");
  for (const auto& [k, v] : j.items()) {
    bool known = false;
    for (std::string_view allowed : keys) known = known || allowed == k;
    if (!known) Fail(Key(path, k), "is not a known key");
  }
}

std::string Str(const json& j, const std::string& path) {
  if (!j.is_string()) Fail(path, "must be a string");
  return j.get<std::string>();
}
bool Bool(const json& j, const std::string& path) {
  if (!j.is_boolean()) Fail(path, "must be true or false");
  return j.get<bool>();
}
// Accepts integers as well as fractions, so a frame may be written [0, 0, 1440, 900].
double Num(const json& j, const std::string& path) {
  if (!j.is_number()) Fail(path, "must be a number");
  return j.get<double>();
}
// Stricter than Num: 3 passes, but 3.0 is parsed as a floating-point number and is refused.
std::int64_t Int(const json& j, const std::string& path) {
  if (!j.is_number_integer()) Fail(path, "must be an integer");
  return j.get<std::int64_t>();
}
// A width or height of zero passes here, which suits windows and elements; ReadScreens adds its
// own check for a positive size.
Rect RectOf(const json& j, const std::string& path) {
  if (!j.is_array() || j.size() != 4) Fail(path, "must be an array of four numbers [x, y, width, height]");
  Rect r{Num(j[0], path + "[0]"), Num(j[1], path + "[1]"), Num(j[2], path + "[2]"), Num(j[3], path + "[3]")};
  if (r.width < 0 || r.height < 0) Fail(path, "must not have a negative width or height");
  return r;
}
Point PointOf(const json& j, const std::string& path) {
  if (!j.is_array() || j.size() != 2) Fail(path, "must be an array of two numbers [x, y]");
  return Point{Num(j[0], path + "[0]"), Num(j[1], path + "[1]")};
}
// Fails on the first item that is not a string and names its index. An empty array gives an empty
// vector.
std::vector<std::string> Strings(const json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, "must be an array of strings");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(Str(j[i], Index(path, i)));
  return out;
}

// Holds the State under construction along with the names and references still to be resolved. One
// instance reads one document, because Read moves the State out at the end.
class Reader {
 public:
  // The top bit marks a NodeRef whose id is still an index into refs_ and not a node id. Real node
  // ids must therefore stay below 2^63, or Rewrite would take them for placeholders.
  static constexpr std::uint64_t kPlaceholder = std::uint64_t{1} << 63;

  // The order of the sections matters: screens come before the pointer, whose default needs one,
  // and applications come before references, frontmost and window order, which look things up in
  // them.
  State Read(const json& root) {
    OnlyKeys(root, "",
             {"screens", "pointer", "appearance", "input_sources", "selected_input_source", "permissions",
              "secure_input", "zoom", "pasteboard", "alerts", "notifications", "self", "frontmost", "applications"});
    // The one required key at the top level; the other sections may be left out.
    if (!root.contains("screens")) Fail("", "needs \"screens\"");
    ReadScreens(root["screens"], "screens");
    if (root.contains("pointer")) {
      s_.pointer = PointOf(root["pointer"], "pointer");
    } else {
      // Without a given pointer, it starts at the middle of the first screen: a frame of [0, 0,
      // 1440, 900] gives (720, 450). ReadScreens has refused an empty array, so front() is valid
      // here.
      const Rect& f = s_.screens.front().frame;
      s_.pointer = Point{f.x + f.width / 2, f.y + f.height / 2};
    }
    if (root.contains("appearance")) {
      const std::string a = Str(root["appearance"], "appearance");
      if (a != "light" && a != "dark") Fail("appearance", "must be \"light\" or \"dark\"");
      s_.dark = a == "dark";
    }
    ReadSources(root);
    if (root.contains("permissions")) ReadPermissions(root["permissions"], "permissions");
    if (root.contains("secure_input")) s_.secure_input = Bool(root["secure_input"], "secure_input");
    if (root.contains("zoom")) {
      const json& z = root["zoom"];
      OnlyKeys(z, "zoom", {"enabled", "api"});
      if (z.contains("enabled")) s_.zoom_enabled = Bool(z["enabled"], "zoom.enabled");
      if (z.contains("api")) s_.zoom_api_available = Bool(z["api"], "zoom.api");
    }
    if (root.contains("pasteboard")) s_.pasteboard = Str(root["pasteboard"], "pasteboard");
    if (root.contains("alerts")) ReadAlerts(root["alerts"], "alerts");
    if (root.contains("notifications")) {
      const json& n = root["notifications"];
      OnlyKeys(n, "notifications", {"authorization"});
      if (n.contains("authorization")) {
        const std::string a = Str(n["authorization"], "notifications.authorization");
        if (a == "granted") s_.notification_authorization = Authorization::kGranted;
        else if (a == "denied") s_.notification_authorization = Authorization::kDenied;
        else if (a == "pending") s_.notification_authorization = Authorization::kPending;
        else Fail("notifications.authorization", "must be \"granted\", \"denied\" or \"pending\"");
      }
    }
    if (root.contains("self")) {
      const json& me = root["self"];
      OnlyKeys(me, "self", {"bundle_id", "name"});
      if (me.contains("bundle_id")) s_.self_bundle_id = Str(me["bundle_id"], "self.bundle_id");
      if (me.contains("name")) s_.self_name = Str(me["name"], "self.name");
    }
    // Read in file order, which decides the pids handed out by NextPid and, through OrderWindows,
    // the stacking of windows.
    if (root.contains("applications")) {
      const json& apps = root["applications"];
      if (!apps.is_array()) Fail("applications", "must be an array");
      for (std::size_t i = 0; i < apps.size(); ++i) ReadApp(apps[i], Index("applications", i));
    }
    // Has to wait until the last application is read, since a reference may name an element of a
    // later one.
    ResolveReferences();
    // Comes before OrderWindows, which puts the windows of the application chosen here in front.
    if (root.contains("frontmost")) ReadFrontmost(root["frontmost"]);
    OrderWindows();
    // Leaves s_ moved from, so Read can be called once per Reader.
    return std::move(s_);
  }

 private:
  void ReadScreens(const json& j, const std::string& path) {
    if (!j.is_array() || j.empty()) Fail(path, "must be a non-empty array");
    // Display ids must be unique across the screens, whether given or derived from the position.
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < j.size(); ++i) {
      const std::string p = Index(path, i);
      OnlyKeys(j[i], p, {"id", "name", "frame", "scale", "zoom", "image"});
      Screen s;
      // A missing id becomes the position counted from 1. Given and derived ids can collide: if
      // the first screen has id 2 and the second has none, the second also gets 2 and is refused
      // as a repeat.
      s.display_id = j[i].contains("id") ? static_cast<std::uint32_t>(Int(j[i]["id"], p + ".id"))
                                         : static_cast<std::uint32_t>(i + 1);
      if (!ids.insert(s.display_id).second) Fail(p + ".id", "repeats display id " + std::to_string(s.display_id));
      s.name = j[i].contains("name") ? Str(j[i]["name"], p + ".name") : "Display " + std::to_string(i + 1);
      if (!j[i].contains("frame")) Fail(p, "needs \"frame\"");
      s.frame = RectOf(j[i]["frame"], p + ".frame");
      // RectOf has already refused negative sizes, so this catches a width or height of exactly
      // zero.
      if (s.frame.width <= 0 || s.frame.height <= 0) Fail(p + ".frame", "must have a positive size");
      if (j[i].contains("scale")) {
        s.scale = Num(j[i]["scale"], p + ".scale");
        if (s.scale <= 0) Fail(p + ".scale", "must be above 0");
      }
      if (j[i].contains("zoom")) {
        const json& z = j[i]["zoom"];
        OnlyKeys(z, p + ".zoom", {"factor", "center"});
        if (z.contains("factor")) s.zoom_factor = Num(z["factor"], p + ".zoom.factor");
        // If "zoom" gives no center, the middle of the screen's own frame is used, so the frame
        // has to be read before this point.
        s.zoom_center = z.contains("center") ? PointOf(z["center"], p + ".zoom.center")
                                             : Point{s.frame.x + s.frame.width / 2, s.frame.y + s.frame.height / 2};
      }
      if (j[i].contains("image")) {
        s.image = Str(j[i]["image"], p + ".image");
        // Keeps the place in the document where the image was named, next to the image path
        // itself.
        s.image_field = p + ".image";
      }
      s_.screens.push_back(s);
      // Keeps next_display above the ids read so far: after ids 1 and 5 it is at least 6.
      s_.next_display = std::max(s_.next_display, s.display_id + 1);
    }
  }

  void ReadSources(const json& root) {
    // A missing key gives one U.S. keyboard source, but an explicit empty array is respected and
    // leaves the desktop without input sources.
    if (!root.contains("input_sources")) {
      InputSource us{"com.apple.keylayout.US", "U.S.", {"en"}, true, true, true, BuiltinLayout("us")};
      s_.sources.push_back(us);
    } else {
      const json& j = root["input_sources"];
      if (!j.is_array()) Fail("input_sources", "must be an array");
      for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string p = Index("input_sources", i);
        OnlyKeys(j[i], p, {"id", "name", "languages", "layout", "enabled", "ascii_capable", "type"});
        InputSource src;
        if (!j[i].contains("id")) Fail(p, "needs \"id\"");
        src.id = Str(j[i]["id"], p + ".id");
        src.name = j[i].contains("name") ? Str(j[i]["name"], p + ".name") : src.id;
        if (j[i].contains("languages")) src.languages = Strings(j[i]["languages"], p + ".languages");
        if (j[i].contains("enabled")) src.enabled = Bool(j[i]["enabled"], p + ".enabled");
        if (j[i].contains("ascii_capable")) src.ascii_capable = Bool(j[i]["ascii_capable"], p + ".ascii_capable");
        if (j[i].contains("type")) {
          const std::string t = Str(j[i]["type"], p + ".type");
          if (t != "keyboard_layout" && t != "input_method") {
            Fail(p + ".type", "must be \"keyboard_layout\" or \"input_method\"");
          }
          src.keyboard_layout = t == "keyboard_layout";
        }
        // An explicit null means the same as leaving "layout" out; a name that BuiltinLayout does
        // not know is an error.
        if (j[i].contains("layout") && !j[i]["layout"].is_null()) {
          const std::string name = Str(j[i]["layout"], p + ".layout");
          src.layout = BuiltinLayout(name);
          if (!src.layout) Fail(p + ".layout", "names no known layout (\"us\", \"abc\", \"german\"): " + name);
        }
        s_.sources.push_back(std::move(src));
      }
    }
    // The id is stored first because SelectedSource looks it up in the State. Without the key the
    // first source in the file is selected, and with no sources at all selected_source keeps its
    // initial value.
    if (root.contains("selected_input_source")) {
      s_.selected_source = Str(root["selected_input_source"], "selected_input_source");
      if (!s_.SelectedSource()) Fail("selected_input_source", "names no input source: " + s_.selected_source);
    } else if (!s_.sources.empty()) {
      s_.selected_source = s_.sources.front().id;
    }
  }

  void ReadPermissions(const json& j, const std::string& path) {
    OnlyKeys(j, path, {"accessibility", "accessibility_prompt_grants", "screen_capture", "screen_capture_request_grants"});
    if (j.contains("accessibility")) s_.accessibility_trusted = Bool(j["accessibility"], path + ".accessibility");
    if (j.contains("accessibility_prompt_grants")) {
      s_.accessibility_prompt_grants = Bool(j["accessibility_prompt_grants"], path + ".accessibility_prompt_grants");
    }
    if (j.contains("screen_capture")) s_.screen_capture_granted = Bool(j["screen_capture"], path + ".screen_capture");
    if (j.contains("screen_capture_request_grants")) {
      s_.screen_capture_request_grants =
          Bool(j["screen_capture_request_grants"], path + ".screen_capture_request_grants");
    }
  }

  void ReadAlerts(const json& j, const std::string& path) {
    OnlyKeys(j, path, {"default", "script"});
    if (j.contains("default")) s_.alert_default = Str(j["default"], path + ".default");
    if (j.contains("script")) {
      // Appended in file order, so the script keeps the sequence in which it was written.
      for (const std::string& a : Strings(j["script"], path + ".script")) s_.alert_script.push_back(a);
    }
  }

  // Builds the application in a local and adds it to s_.apps at the very end. Until then FindApp
  // does not see it, so the windows and elements below receive the App or its pid directly.
  void ReadApp(const json& j, const std::string& path) {
    OnlyKeys(j, path,
             {"pid", "bundle_id", "name", "bundle_path", "policy", "hidden", "latency_ms", "multi_attribute_error",
              "ax_error", "menu_bar", "windows", "elements"});
    App app;
    // Automatic pids avoid just the applications read earlier. If the first has no pid it gets
    // 500, and a second one that asks for 500 is then refused as a repeat.
    app.pid = j.contains("pid") ? static_cast<pid_t>(Int(j["pid"], path + ".pid")) : NextPid();
    if (app.pid <= 0) Fail(path + ".pid", "must be above 0");
    if (s_.FindApp(app.pid)) Fail(path + ".pid", "repeats pid " + std::to_string(app.pid));
    if (!j.contains("bundle_id")) Fail(path, "needs \"bundle_id\"");
    app.bundle_id = Str(j["bundle_id"], path + ".bundle_id");
    app.name = j.contains("name") ? Str(j["name"], path + ".name") : app.bundle_id;
    if (j.contains("bundle_path")) app.bundle_path = Str(j["bundle_path"], path + ".bundle_path");
    if (j.contains("policy")) {
      const std::string p = Str(j["policy"], path + ".policy");
      if (p == "regular") app.policy = ActivationPolicy::kRegular;
      else if (p == "accessory") app.policy = ActivationPolicy::kAccessory;
      else if (p == "prohibited") app.policy = ActivationPolicy::kProhibited;
      else Fail(path + ".policy", "must be \"regular\", \"accessory\" or \"prohibited\"");
    }
    if (j.contains("hidden")) app.hidden = Bool(j["hidden"], path + ".hidden");
    if (j.contains("latency_ms")) {
      const double ms = Num(j["latency_ms"], path + ".latency_ms");
      if (ms < 0) Fail(path + ".latency_ms", "must not be negative");
      // Goes through a floating-point count of milliseconds, so a value such as 0.5 reaches the
      // cast whole and is not cut to 0 beforehand.
      app.latency = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double, std::milli>(ms));
    }
    if (j.contains("multi_attribute_error")) {
      app.multi_attribute_error = static_cast<int>(Int(j["multi_attribute_error"], path + ".multi_attribute_error"));
    }
    if (j.contains("ax_error")) app.ax_error = static_cast<int>(Int(j["ax_error"], path + ".ax_error"));
    // The root of the application's element tree has to exist first, because the menu bar, the
    // windows and the loose elements are all added with it as their parent.
    app.node = s_.AddNode(app.pid, 0, {{"AXRole", "AXApplication"}, {"AXTitle", app.name}});
    if (j.contains("menu_bar")) {
      const std::string p = path + ".menu_bar";
      app.menu_bar = s_.AddNode(app.pid, app.node, {{"AXRole", "AXMenuBar"}});
      ReadChildren(j["menu_bar"], p, app.pid, app.menu_bar);
    }
    if (j.contains("windows")) {
      const json& ws = j["windows"];
      if (!ws.is_array()) Fail(path + ".windows", "must be an array");
      for (std::size_t i = 0; i < ws.size(); ++i) ReadWindow(ws[i], Index(path + ".windows", i), app);
    }
    if (j.contains("elements")) ReadChildren(j["elements"], path + ".elements", app.pid, app.node);
    s_.apps.push_back(std::move(app));
  }

  // Records a window twice: as a Window in s_.windows for its geometry and number, and as an
  // AXWindow node in the application's element tree. w.node links the two.
  void ReadWindow(const json& j, const std::string& path, App& app) {
    OnlyKeys(j, path, {"number", "title", "frame", "on_screen", "level", "sharing", "focused", "element", "children"});
    Window w;
    w.number = j.contains("number") ? static_cast<std::uint32_t>(Int(j["number"], path + ".number")) : 0;
    // Zero counts as not given. The search starts at next_window and skips numbers already taken,
    // so an automatic number cannot trip the repeat check below; a number given explicitly can.
    if (!w.number) {
      w.number = s_.next_window;
      while (s_.windows.contains(w.number)) ++w.number;
    }
    if (s_.windows.contains(w.number)) Fail(path + ".number", "repeats window number " + std::to_string(w.number));
    // Moves the counter past given numbers too: after a window numbered 40, the next automatic
    // number is at least 41.
    s_.next_window = std::max(s_.next_window, w.number + 1);
    w.owner = app.pid;
    if (j.contains("title")) w.title = Str(j["title"], path + ".title");
    if (!j.contains("frame")) Fail(path, "needs \"frame\"");
    w.frame = RectOf(j["frame"], path + ".frame");
    if (j.contains("on_screen")) w.on_screen = Bool(j["on_screen"], path + ".on_screen");
    if (j.contains("level")) w.level = static_cast<int>(Int(j["level"], path + ".level"));
    if (j.contains("sharing")) w.sharing = static_cast<int>(Int(j["sharing"], path + ".sharing"));
    // Defaults derived from the window's own fields, so that the node agrees with its title and
    // frame. They are set before "element" is read, which may then replace them.
    std::map<std::string, Value> attrs = {{"AXRole", "AXWindow"},
                                          {"AXSubrole", "AXStandardWindow"},
                                          {"AXTitle", w.title},
                                          {"AXPosition", Point{w.frame.x, w.frame.y}},
                                          {"AXSize", Size{w.frame.width, w.frame.height}}};
    w.node = s_.AddNode(app.pid, app.node, std::move(attrs));
    // Overrides touch the node alone: with a window title of "Doc" and an element title of
    // "Draft", AXTitle becomes "Draft" while w.title stays "Doc".
    if (j.contains("element")) ReadElementFields(j["element"], path + ".element", w.node, /*window=*/true);
    if (j.contains("children")) ReadChildren(j["children"], path + ".children", app.pid, w.node);
    // If several windows say true, the last one read wins; a false leaves an earlier choice in
    // place.
    if (j.contains("focused") && Bool(j["focused"], path + ".focused")) app.focused_window = w.number;
    app.windows.push_back(w.number);
    s_.windows.emplace(w.number, std::move(w));
  }

  void ReadChildren(const json& j, const std::string& path, pid_t pid, std::uint64_t parent) {
    if (!j.is_array()) Fail(path, "must be an array of elements");
    for (std::size_t i = 0; i < j.size(); ++i) {
      // The node is added empty before its fields are read, so its id already exists when its name
      // is registered and when its own children are attached to it.
      const std::uint64_t id = s_.AddNode(pid, parent, {});
      ReadElementFields(j[i], Index(path, i), id, false);
      // Checked after the fields so that an item that is not an object is reported as such first.
      // A window's "element" needs no role, because ReadWindow has already given its node one.
      if (!j[i].contains("role")) Fail(Index(path, i), "needs \"role\"");
    }
  }

  // Fills a node that already exists, for both plain elements and the "element" part of a window.
  // Together with ReadChildren it recurses through the tree, depth first.
  void ReadElementFields(const json& j, const std::string& path, std::uint64_t id, bool window) {
    OnlyKeys(j, path,
             {"id", "role", "subrole", "title", "description", "value", "identifier", "role_description", "frame",
              "enabled", "focused", "hidden", "visible", "actions", "settable", "attributes", "errors", "children",
              "visible_rows"});
    // Dereferenced without a test because both callers pass an id that AddNode has just returned.
    Node& n = *s_.FindNode(id);
    const pid_t pid = n.pid;
    if (j.contains("id")) {
      n.name = Str(j["id"], path + ".id");
      // Element ids share one namespace across the whole document, so two applications cannot both
      // use the same one. This is what lets a reference name an element without saying whose it
      // is.
      if (!names_.emplace(n.name, id).second) Fail(path + ".id", "repeats element id \"" + n.name + "\"");
    }
    // Absent keys leave the attribute untouched, which keeps the defaults ReadWindow has set.
    auto text = [&](const char* key, const char* attr) {
      if (j.contains(key)) n.attributes[attr] = Str(j[key], Key(path, key));
    };
    text("role", "AXRole");
    text("subrole", "AXSubrole");
    text("title", "AXTitle");
    text("description", "AXDescription");
    text("identifier", "AXIdentifier");
    text("role_description", "AXRoleDescription");
    if (j.contains("value")) n.attributes["AXValue"] = ValueOf(j["value"], path + ".value");
    if (j.contains("frame")) {
      // A window's position and size come from its own frame; a second frame here would let the
      // node and the Window disagree.
      if (window) Fail(path + ".frame", "is the window's frame: set it on the window");
      const Rect r = RectOf(j["frame"], path + ".frame");
      n.attributes["AXPosition"] = Point{r.x, r.y};
      n.attributes["AXSize"] = Size{r.width, r.height};
    }
    auto flag = [&](const char* key, const char* attr) {
      if (j.contains(key)) n.attributes[attr] = Bool(j[key], Key(path, key));
    };
    flag("enabled", "AXEnabled");
    flag("focused", "AXFocused");
    flag("hidden", "AXHidden");
    flag("visible", "AXVisible");
    if (j.contains("actions")) n.actions = Strings(j["actions"], path + ".actions");
    if (j.contains("settable")) {
      for (const std::string& a : Strings(j["settable"], path + ".settable")) n.settable.insert(a);
    }
    // Runs after the named shortcuts and wins over them: "title": "A" with an AXTitle of "B" under
    // "attributes" ends as "B".
    if (j.contains("attributes")) {
      const json& a = j["attributes"];
      if (!a.is_object()) Fail(path + ".attributes", "must be an object");
      for (const auto& [k, v] : a.items()) n.attributes[k] = ValueOf(v, path + ".attributes." + k);
    }
    if (j.contains("errors")) {
      const json& e = j["errors"];
      if (!e.is_object()) Fail(path + ".errors", "must be an object of attribute names and error codes");
      for (const auto& [k, v] : e.items()) n.errors[k] = static_cast<int>(Int(v, path + ".errors." + k));
    }
    if (j.contains("visible_rows")) {
      // Kept as names with their path for error messages, since the rows may be children read just
      // below or elements defined much later. ResolveReferences turns them into AXVisibleRows.
      rows_.emplace_back(id, Strings(j["visible_rows"], path + ".visible_rows"), path + ".visible_rows");
    }
    if (j.contains("children")) ReadChildren(j["children"], path + ".children", pid, id);
  }

  // Picks the value's type from the JSON type, and for objects from the exact set of keys.
  // Anything that fits no shape fails, for instance {x, y, width}, which is neither a point nor a
  // rectangle.
  Value ValueOf(const json& j, const std::string& path) {
    if (j.is_null()) return Value();
    if (j.is_boolean()) return Value(j.get<bool>());
    // Must come before the general number test, which integers pass too: 3 stays a 64-bit integer,
    // while 3.0 becomes a double.
    if (j.is_number_integer()) return Value(j.get<std::int64_t>());
    if (j.is_number()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    if (j.is_array()) {
      Value::List list;
      for (std::size_t i = 0; i < j.size(); ++i) list.push_back(ValueOf(j[i], Index(path, i)));
      return Value(std::move(list));
    }
    if (j.contains("element")) {
      OnlyKeys(j, path, {"element"});
      // A placeholder, replaced once every element is read.
      refs_.emplace_back(path, Str(j["element"], path + ".element"));
      // The index is that of the entry just added: the third reference gets index 2, so its id is
      // 2 with the top bit set until Rewrite swaps it for targets[2].
      return Value(NodeRef{kPlaceholder | (refs_.size() - 1)});
    }
    const bool xy = j.contains("x") && j.contains("y"), wh = j.contains("width") && j.contains("height");
    // The size tests keep extra keys from slipping through, since OnlyKeys is not applied to these
    // shapes.
    if (xy && wh && j.size() == 4) {
      return Value(Rect{Num(j["x"], path + ".x"), Num(j["y"], path + ".y"), Num(j["width"], path + ".width"),
                        Num(j["height"], path + ".height")});
    }
    if (xy && j.size() == 2) return Value(Point{Num(j["x"], path + ".x"), Num(j["y"], path + ".y")});
    if (wh && j.size() == 2) return Value(Size{Num(j["width"], path + ".width"), Num(j["height"], path + ".height")});
    Fail(path, "must be a string, number, boolean, array, {x, y}, {width, height}, {x, y, width, height} or {element}");
  }

  // Works in two steps: it looks up each recorded name, then walks the nodes and replaces
  // placeholders. An unknown name fails with the path where it was used.
  void ResolveReferences() {
    std::vector<std::uint64_t> targets;
    for (const auto& [path, name] : refs_) {
      auto it = names_.find(name);
      if (it == names_.end()) Fail(path, "names no element with id \"" + name + "\"");
      // Pushed in the order of refs_, so targets[i] answers refs_[i]; Rewrite depends on that
      // match.
      targets.push_back(it->second);
    }
    if (!targets.empty()) {
      for (auto& [id, node] : s_.nodes) {
        for (auto& [attr, value] : node.attributes) Rewrite(value, targets);
      }
    }
    for (const auto& [id, names, path] : rows_) {
      Value::List rows;
      for (const std::string& name : names) {
        auto it = names_.find(name);
        if (it == names_.end()) Fail(path, "names no element with id \"" + name + "\"");
        rows.emplace_back();
        rows.back().v.emplace<NodeRef>(NodeRef{it->second});
      }
      // Replaces whatever the attribute held, so "visible_rows" wins over an AXVisibleRows given
      // under "attributes". Rows keep the order of the file, and a name listed twice appears
      // twice.
      s_.FindNode(id)->attributes["AXVisibleRows"].v.emplace<Value::List>(std::move(rows));
    }
  }

  // Descends into lists because ValueOf allows references at any depth of an array. Values of
  // other types, and references without the placeholder bit, stay as they are.
  static void Rewrite(Value& v, const std::vector<std::uint64_t>& targets) {
    if (auto* ref = std::get_if<NodeRef>(&v.v); ref && (ref->id & kPlaceholder)) {
      // Clearing the top bit recovers the index: an id of 2^63 + 2 becomes 2 and selects the third
      // target.
      ref->id = targets[ref->id & ~kPlaceholder];
    } else if (auto* list = std::get_if<Value::List>(&v.v)) {
      for (Value& item : *list) Rewrite(item, targets);
    }
  }

  // An integer is taken as a pid and anything else must be a string holding a bundle id. The
  // application has to be in the file and must not have the prohibited policy.
  void ReadFrontmost(const json& j) {
    const App* app = nullptr;
    if (j.is_number_integer()) {
      app = s_.FindApp(static_cast<pid_t>(j.get<std::int64_t>()));
    } else {
      app = s_.FindAppByBundle(Str(j, "frontmost"));
    }
    if (!app) Fail("frontmost", "names no application of the file: " + j.dump());
    if (app->policy == ActivationPolicy::kProhibited) Fail("frontmost", "names an application that cannot be active");
    s_.frontmost = app->pid;
  }

  // The frontmost application's windows lie in front, then the others in
  // the order of the file.
  void OrderWindows() {
    // With frontmost application B and a file that lists A with windows 1 and 2 and then B with
    // window 3, the order becomes 3, 1, 2.
    if (const App* front = s_.FindApp(s_.frontmost)) {
      for (std::uint32_t w : front->windows) s_.window_order.push_back(w);
    }
    for (const App& app : s_.apps) {
      // Its windows were added above; without this they would appear in the order twice.
      if (app.pid == s_.frontmost) continue;
      for (std::uint32_t w : app.windows) s_.window_order.push_back(w);
    }
  }

  pid_t NextPid() {
    pid_t pid = 500;
    while (s_.FindApp(pid)) ++pid;
    return pid;
  }

  State s_;
  // Element id from the document to node id, filled while elements are read.
  std::map<std::string, std::uint64_t> names_;
  // Path of use and target name of each {element} value; the position in this vector is the index
  // stored in the placeholder.
  std::vector<std::pair<std::string, std::string>> refs_;
  // Node id, row names and path of each "visible_rows" list, waiting for ResolveReferences.
  std::vector<std::tuple<std::uint64_t, std::vector<std::string>, std::string>> rows_;
};

}  // namespace

// Does no file access: image paths come back just as the document wrote them. Errors are returned
// as text that begins with the source, so callers need no exception handling for faults in the
// document.
std::expected<State, std::string> ParseDesktop(std::string_view text, std::string_view source) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // The library's messages begin with a bracketed exception id; the text after the first "] " is
    // the part worth showing.
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    return std::unexpected(std::string(source) + ": not valid JSON: " + what);
  }
  try {
    return Reader().Read(root);
  } catch (const Fault& f) {
    // Faults found by the Reader carry their own path; the handler below takes errors raised by
    // the JSON library itself during the walk.
    return std::unexpected(std::string(source) + ": " + f.message);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(source) + ": " + e.what());
  }
}

std::expected<State, std::string> LoadDesktopFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("desktop file " + path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // Tells a read that broke off from a file that could not be opened; without it a partly read
  // text would be reported as bad JSON.
  if (in.bad()) return std::unexpected("desktop file " + path + ": cannot be read");
  auto state = ParseDesktop(text.str(), "desktop file " + path);
  if (!state) return state;
  // Screen images name files beside the desktop file. A picture that no
  // screenshot could show is refused here, from its header, rather than at
  // the first screenshot: one larger than a screen may show, whose pixels
  // could not be held; a path that names no regular file, which no
  // screenshot could read without waiting; a file whose image data begins
  // too late, or that is longer than its pixels need, which no screenshot
  // would read to its end. A picture that is missing, unreadable or no PNG
  // (yet) is left to the screenshots.
  for (std::size_t i = 0; i < state->screens.size(); ++i) {
    Screen& screen = state->screens[i];
    if (screen.image.empty()) continue;
    // Resolved against the desktop file's folder, not the working directory: "main.png" named in
    // desks/a.json becomes desks/main.png. Absolute paths stay as written.
    if (std::filesystem::path(screen.image).is_relative()) {
      screen.image = (std::filesystem::path(path).parent_path() / screen.image).string();
    }
    auto opened = OpenPicture(screen.image);
    if (opened) {
      // The picture is opened just to have its header checked, so the stream is closed at once;
      // leaving it open would leak one per screen.
      std::fclose(opened->stream);
      continue;
    }
    // Splits the faults in two: those that refuse the whole desktop file, and those that leave the
    // screen's image path in place for later.
    switch (opened.error().fault) {
      case PictureFault::kNotARegularFile:
      case PictureFault::kTooManyPixels:
      case PictureFault::kImageDataTooLate:
      case PictureFault::kTooLong:
        return std::unexpected("desktop file " + path + ": " + Index("screens", i) + ".image " + screen.image + " " +
                               opened.error().what);
      case PictureFault::kMissing:
      case PictureFault::kUnreadable:
      case PictureFault::kNotAPng:
        break;
    }
  }
  return state;
}

// Falls back to a default-constructed State if the built-in text fails to parse, so callers get a
// State either way and no error message.
State DefaultDesktop() {
  auto state = ParseDesktop(DefaultDesktopJson(), "the default desktop");
  return state ? std::move(*state) : State{};
}

}  // namespace macshim::desktop
