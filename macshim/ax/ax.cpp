/*
 * Answers accessibility calls from the desktop model. A handle stores just a process id and a node
 * id, and calls look these up afresh in the current state, so a handle can outlive the thing it
 * names. Calls that read or change elements first pass through Message, which spends the
 * application's latency and can end the call; the state is looked at after that, inside the
 * desktop's Read or Write. Elements found there come back as new handles with one reference each,
 * owned by the receiver or by the Handle in a Value. Journal entries are written once the Write
 * has returned.
 */
#include "macshim/ax/ax.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/clock.hpp"

namespace macshim::ax {

using desktop::App;
using desktop::Node;
using desktop::State;

namespace {
desktop::Desktop& D() { return desktop::Desktop::Current(); }
// Seconds, used by handles that have no time-out of their own. Atomic because it is read and set
// outside the desktop's Read and Write.
std::atomic<float> g_default_timeout{6.0f};
}  // namespace

// One handle object: a system-wide element, an application element (node
// 0 until it is looked up) or an element of an application's tree.
class Element {
 public:
  // The live count follows objects, not references: an element retained twice still counts once
  // until its destructor runs.
  Element(bool system_wide, pid_t pid, std::uint64_t node) : system_wide_(system_wide), pid_(pid), node_(node) {
    D().live_element_handles().fetch_add(1);
  }
  ~Element() { D().live_element_handles().fetch_sub(1); }

  void Retain() { refs_.fetch_add(1); }
  // fetch_sub gives the count before the subtraction, so 1 means this was the last reference and
  // the caller must delete the object.
  bool Release() { return refs_.fetch_sub(1) == 1; }

  bool system_wide() const { return system_wide_; }
  pid_t pid() const { return pid_; }
  // The model node; for an application element, its application's node.
  std::uint64_t node(const State& s) const {
    // A stored 0 is resolved through the process id on each call, so an application element
    // follows its application and yields 0 once that is gone.
    if (node_) return node_;
    const App* app = s.FindApp(pid_);
    return app ? app->node : 0;
  }
  // Relies on NewElement storing 0 for an application's own node; a handle made with that node's
  // real id would fail this test.
  bool is_app() const { return !system_wide_ && node_ == 0; }
  float timeout() const {
    const float t = timeout_.load();
    // The default is read at the time of use, so changing it also reaches existing handles whose
    // own time-out is 0.
    return t > 0 ? t : g_default_timeout.load();
  }
  void set_timeout(float t) { timeout_.store(t); }

 private:
  const bool system_wide_;
  const pid_t pid_;
  const std::uint64_t node_;
  // Starts at the creator's reference, which is why a Handle can adopt a new element without
  // retaining it.
  std::atomic<int> refs_{1};
  std::atomic<float> timeout_{0};
};

namespace {

// Gives the caller one reference. Mapping the application's node to 0 makes an element reached by
// AXParent act like one from CreateApplication, including in is_app.
ElementRef NewElement(pid_t pid, std::uint64_t node, const State& s) {
  // The application's own node is named by the application element.
  if (const App* app = s.FindApp(pid); app && app->node == node) return new Element(false, pid, 0);
  return new Element(false, pid, node);
}

// Turns a model value into an API value: node references become owned handles, lists are converted
// item by item, and other types are stored unchanged.
Value Convert(const desktop::Value& v, const State& s) {
  Value out;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, desktop::NodeRef>) {
          // A reference to a node that no longer exists leaves the value null. Inside a list that
          // null keeps its place, so later items do not shift.
          if (const Node* n = s.FindNode(x.id)) out.v = Handle(NewElement(n->pid, n->id, s));
        } else if constexpr (std::is_same_v<T, desktop::Value::List>) {
          Value::List list;
          for (const auto& item : x) list.push_back(Convert(item, s));
          out.v = std::move(list);
        } else {
          out.v = x;
        }
      },
      v.v);
  return out;
}

// The Handle adopts the new element's single reference, so the Value releases it; an unknown node
// gives a null Value.
Value ElementValue(std::uint64_t node, const State& s) {
  Value out;
  if (const Node* n = s.FindNode(node)) out.v = Handle(NewElement(n->pid, n->id, s));
  return out;
}

// Texts every element answers, with no value when it has none.
bool CommonAttribute(std::string_view name) {
  static const std::set<std::string_view> kCommon = {"AXTitle", "AXDescription", "AXValue", "AXIdentifier",
                                                    "AXSubrole", "AXRoleDescription", "AXHelp", "AXParent"};
  return kCommon.contains(name);
}

// Depth-first search that tests a node before its children, so a focused parent wins over a
// focused descendant. Gives 0 when nothing below the root is focused.
std::uint64_t FocusedIn(const State& s, std::uint64_t root) {
  const Node* n = s.FindNode(root);
  if (!n) return 0;
  if (auto it = n->attributes.find("AXFocused"); it != n->attributes.end()) {
    // As gives null for another type, so an AXFocused that is not a bool counts as not focused.
    if (const bool* b = it->second.As<bool>(); b && *b) return root;
  }
  for (std::uint64_t c : n->children) {
    if (std::uint64_t f = FocusedIn(s, c)) return f;
  }
  return 0;
}

// An explicit focused window wins, otherwise the first listed one: with focused_window 0 and
// windows 7 and 9, the answer is the node of window 7. A number missing from the window table
// gives 0.
std::uint64_t FocusedWindow(const State& s, const App& app) {
  const std::uint32_t number = app.focused_window ? app.focused_window
                               : app.windows.empty() ? 0
                                                     : app.windows.front();
  auto it = s.windows.find(number);
  return it == s.windows.end() ? 0 : it->second.node;
}

// One attribute of an element, under the desktop's lock.
int Read(const Element& e, std::string_view name, const State& s, Value* out) {
  *out = Value{};
  // The system-wide element belongs to no application, so it is answered before the lookups below,
  // which would find no node for it.
  if (e.system_wide()) {
    const App* front = s.FindApp(s.frontmost);
    if (name == "AXFocusedApplication") {
      if (!front) return err::kNoValue;
      out->v = Handle(new Element(false, front->pid, 0));
      return err::kSuccess;
    }
    if (name == "AXFocusedUIElement") {
      // The search starts at the frontmost application's node, so a focused element of a
      // background application is not reported.
      const std::uint64_t f = front ? FocusedIn(s, front->node) : 0;
      if (!f) return err::kNoValue;
      *out = ElementValue(f, s);
      return err::kSuccess;
    }
    if (name == "AXRole") {
      out->v = std::string("AXSystemWide");
      return err::kSuccess;
    }
    return err::kAttributeUnsupported;
  }
  const App* app = s.FindApp(e.pid());
  const Node* n = s.FindNode(e.node(s));
  // A handle may outlive its application or its node; either loss makes it invalid.
  if (!app || !n) return err::kInvalidElement;
  const std::string key(name);
  // Errors configured on the node come before all computed and stored answers, so a test can make
  // even AXChildren fail.
  if (auto it = n->errors.find(key); it != n->errors.end()) return it->second;
  // AXChildren, AXParent and AXFrame are answered from the node's structure, so an attribute
  // stored under one of these names is not consulted.
  if (name == "AXChildren") {
    Value::List list;
    for (std::uint64_t c : n->children) list.push_back(ElementValue(c, s));
    out->v = std::move(list);
    return err::kSuccess;
  }
  if (name == "AXParent") {
    if (!n->parent) return err::kNoValue;
    *out = ElementValue(n->parent, s);
    return err::kSuccess;
  }
  if (name == "AXFrame") {
    const auto frame = n->Frame();
    if (!frame) return err::kNoValue;
    out->v = *frame;
    return err::kSuccess;
  }
  // These names are computed for the application's own node alone. For other nodes they fall
  // through to the stored attributes, so a window asked for AXMenuBar normally ends as
  // unsupported.
  if (n->id == app->node) {
    if (name == "AXWindows") {
      Value::List list;
      for (std::uint32_t w : app->windows) {
        // Windows without a model node have no element to hand out and are left out, so the list
        // can be shorter than app->windows.
        if (auto it = s.windows.find(w); it != s.windows.end() && it->second.node) {
          list.push_back(ElementValue(it->second.node, s));
        }
      }
      out->v = std::move(list);
      return err::kSuccess;
    }
    // The model keeps one such window per application, so both names give the same answer.
    if (name == "AXFocusedWindow" || name == "AXMainWindow") {
      const std::uint64_t w = FocusedWindow(s, *app);
      if (!w) return err::kNoValue;
      *out = ElementValue(w, s);
      return err::kSuccess;
    }
    if (name == "AXMenuBar") {
      if (!app->menu_bar) return err::kNoValue;
      *out = ElementValue(app->menu_bar, s);
      return err::kSuccess;
    }
    if (name == "AXFrontmost") {
      out->v = s.frontmost == app->pid;
      return err::kSuccess;
    }
    if (name == "AXFocusedUIElement") {
      const std::uint64_t f = FocusedIn(s, n->id);
      if (!f) return err::kNoValue;
      *out = ElementValue(f, s);
      return err::kSuccess;
    }
  }
  auto it = n->attributes.find(key);
  // Separates "known but empty" from "unknown": a node without AXHelp answers kNoValue, while an
  // unlisted name such as AXFoo answers kAttributeUnsupported.
  if (it == n->attributes.end()) return CommonAttribute(name) ? err::kNoValue : err::kAttributeUnsupported;
  *out = Convert(it->second, s);
  return err::kSuccess;
}

// One message to the element's application: its latency passes on the
// clock, and a latency past the handle's time-out ends it as a failure.
int Message(const Element& e) {
  if (e.system_wide()) return err::kSuccess;
  // The needed fields are copied out so that the pause below happens after Read has returned, not
  // while the state is held.
  const auto [found, latency, ax_error] = D().Read([&](const State& s) {
    const App* app = s.FindApp(e.pid());
    return std::make_tuple(app != nullptr, app ? app->latency : dispatch::Duration{}, app ? app->ax_error : 0);
  });
  if (!found) return err::kInvalidElement;
  const auto timeout = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<float>(e.timeout()));
  // A latency equal to the time-out already fails. With 300 ms latency, a 0.25 s time-out waits
  // 250 ms and fails, while the default 6 s waits 300 ms and goes on.
  if (latency >= timeout) {
    dispatch::Pause(timeout);
    return err::kCannotComplete;
  }
  if (latency > dispatch::Duration::zero()) dispatch::Pause(latency);
  // The application's configured error comes back after its latency is spent; 0 lets the calling
  // method continue.
  return ax_error;
}

}  // namespace

ElementRef CreateSystemWide() { return new Element(true, 0, 0); }
ElementRef CreateApplication(pid_t pid) { return new Element(false, pid, 0); }

ElementRef Retain(ElementRef element) {
  if (element) element->Retain();
  return element;
}

void Release(ElementRef element) {
  if (element && element->Release()) delete element;
}

ElementRef ElementForNode(std::uint64_t node) {
  return D().Read([&](const State& s) -> ElementRef {
    const Node* n = s.FindNode(node);
    return n ? NewElement(n->pid, n->id, s) : nullptr;
  });
}

ElementRef ElementNamed(std::string_view name) {
  return D().Read([&](const State& s) -> ElementRef {
    const Node* n = s.FindNodeByName(std::string(name));
    return n ? NewElement(n->pid, n->id, s) : nullptr;
  });
}

bool Equal(ElementRef a, ElementRef b) {
  if (!a || !b) return a == b;
  // System-wide handles are all equal to each other and to nothing else.
  if (a->system_wide() || b->system_wide()) return a->system_wide() == b->system_wide();
  if (a->pid() != b->pid()) return false;
  // Both nodes are resolved in one Read, against the same state. An application element compares
  // by its application's node, not by its stored 0.
  return D().Read([&](const State& s) { return a->node(s) == b->node(s); });
}

// Must agree with Equal, so it uses the same resolved node and process id, and one constant for
// system-wide handles. An application element's hash can change when its application starts or
// ends.
std::size_t Hash(ElementRef e) {
  if (!e) return 0;
  if (e->system_wide()) return 1;
  const std::uint64_t node = D().Read([&](const State& s) { return e->node(s); });
  return std::hash<std::uint64_t>()(node * 31 + static_cast<std::uint64_t>(e->pid()));
}

Handle& Handle::operator=(const Handle& other) {
  // Without this test, self-assignment could release the last reference and then retain a deleted
  // element.
  if (this != &other) {
    Release(ref_);
    ref_ = Retain(other.ref_);
  }
  return *this;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Release(ref_);
    // The reference moves over without touching its count; the source becomes null, so its
    // destructor releases nothing.
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

int CopyAttributeValue(ElementRef element, std::string_view attribute, Value* out) {
  if (!element || !out) return err::kIllegalArgument;
  // The latency passes before the state is read, so the answer shows the desktop as it is after
  // the wait.
  if (int rc = Message(*element)) return rc;
  return D().Read([&](const State& s) { return Read(*element, attribute, s, out); });
}

int CopyMultipleAttributeValues(ElementRef element, const std::vector<std::string>& attributes, bool stop_on_error,
                                std::vector<Value>* out) {
  if (!element || !out) return err::kIllegalArgument;
  out->clear();
  // One message covers the whole list: five names asked of an application with 300 ms latency cost
  // 300 ms, not 1500.
  if (int rc = Message(*element)) return rc;
  const int refused = D().Read([&](const State& s) {
    const App* app = element->system_wide() ? nullptr : s.FindApp(element->pid());
    return app ? app->multi_attribute_error : 0;
  });
  if (refused) return refused;
  // All names are read within one Read, so the answers describe a single state.
  return D().Read([&](const State& s) {
    for (const std::string& name : attributes) {
      Value v;
      const int rc = Read(*element, name, s, &v);
      if (rc != err::kSuccess) {
        if (stop_on_error) {
          // With stop_on_error the caller gets all the values or none.
          out->clear();
          return rc;
        }
        // The error takes the failed name's slot, so out[i] still belongs to attributes[i].
        v.v = ErrorValue{rc};
      }
      out->push_back(std::move(v));
    }
    return err::kSuccess;
  });
}

int CopyAttributeNames(ElementRef element, std::vector<std::string>* out) {
  if (!element || !out) return err::kIllegalArgument;
  if (int rc = Message(*element)) return rc;
  return D().Read([&](const State& s) {
    const Node* n = element->system_wide() ? nullptr : s.FindNode(element->node(s));
    if (!n) return element->system_wide() ? err::kSuccess : err::kInvalidElement;
    // Read answers these two from the tree links, so they are listed even when the node stores no
    // such attributes.
    out->assign({"AXChildren", "AXParent"});
    for (const auto& [name, value] : n->attributes) out->push_back(name);
    return err::kSuccess;
  });
}

int CopyActionNames(ElementRef element, std::vector<std::string>* out) {
  if (!element || !out) return err::kIllegalArgument;
  if (int rc = Message(*element)) return rc;
  return D().Read([&](const State& s) {
    const Node* n = element->system_wide() ? nullptr : s.FindNode(element->node(s));
    if (!n) return err::kInvalidElement;
    *out = n->actions;
    return err::kSuccess;
  });
}

// The action must be in the node's own list. AXRaise alone changes the model; the others have no
// effect beyond their journal entry.
int PerformAction(ElementRef element, std::string_view action) {
  if (!element || element->system_wide()) return err::kIllegalArgument;
  if (int rc = Message(*element)) return rc;
  std::map<std::string, desktop::LogEntry::Field> fields;
  std::uint32_t raise = 0;
  const int rc = D().Write([&](State& s) {
    const Node* n = s.FindNode(element->node(s));
    if (!n) return err::kInvalidElement;
    if (std::find(n->actions.begin(), n->actions.end(), action) == n->actions.end()) return err::kActionUnsupported;
    const App* app = s.FindApp(n->pid);
    // The details are copied while the node is at hand, because the journal entry is written after
    // the Write, when the node may be gone.
    fields = {{"action", std::string(action)}, {"element", n->Label()}, {"role", n->Role()},
              {"app", app ? app->bundle_id : std::string()}};
    if (action == "AXRaise") {
      for (const auto& [number, w] : s.windows) {
        if (w.node == n->id) raise = number;
      }
      // Moves the window to the front of the order: raising 9 in 7, 9, 12 gives 9, 7, 12. When no
      // window has this node, raise stays 0 and the order is kept, yet the action still succeeds.
      if (raise) {
        std::erase(s.window_order, raise);
        s.window_order.insert(s.window_order.begin(), raise);
      }
    }
    return err::kSuccess;
  });
  // Each successful action is logged as "press", AXRaise included; the "action" field tells them
  // apart.
  if (rc == err::kSuccess) D().Journal("press", std::move(fields));
  return rc;
}

int IsAttributeSettable(ElementRef element, std::string_view attribute, bool* settable) {
  if (!element || !settable) return err::kIllegalArgument;
  if (int rc = Message(*element)) return rc;
  return D().Read([&](const State& s) {
    const Node* n = element->system_wide() ? nullptr : s.FindNode(element->node(s));
    if (!n) return err::kInvalidElement;
    // The node's own set decides, and application elements accept three further names whatever
    // that set holds.
    const std::string name(attribute);
    *settable = n->settable.contains(name) ||
                (element->is_app() && (name == "AXEnhancedUserInterface" || name == "AXManualAccessibility" ||
                                       name == "AXFrontmost"));
    return err::kSuccess;
  });
}

int SetAttributeValue(ElementRef element, std::string_view attribute, const Value& value) {
  bool settable = false;
  // This call also sends the message, so latency and application errors apply exactly once per
  // set.
  if (int rc = IsAttributeSettable(element, attribute, &settable)) return rc;
  if (!settable) return err::kAttributeUnsupported;
  std::optional<pid_t> activate;
  std::string label;
  const int rc = D().Write([&](State& s) {
    Node* n = s.FindNode(element->node(s));
    // The node is looked up again because it may have gone between the settable check and this
    // Write.
    if (!n) return err::kInvalidElement;
    label = n->Label();
    desktop::Value stored;
    // Only a bool, string, integer or double can be stored; a handle, list, point or null is
    // refused before the node changes.
    if (const bool* b = value.As<bool>()) stored = *b;
    else if (const std::string* str = value.As<std::string>()) stored = *str;
    else if (const std::int64_t* i = value.As<std::int64_t>()) stored = *i;
    else if (const double* d = value.As<double>()) stored = *d;
    else return err::kIllegalArgument;
    // AXFrontmost is not stored, since Read computes it for an application. True requests
    // activation; false or another accepted type succeeds without effect.
    if (attribute == "AXFrontmost") {
      if (const bool* b = value.As<bool>(); b && *b) activate = element->pid();
      return err::kSuccess;
    }
    n->attributes[std::string(attribute)] = stored;
    return err::kSuccess;
  });
  if (rc != err::kSuccess) return rc;
  D().Journal("set_attribute", {{"element", label}, {"attribute", std::string(attribute)}});
  // Activation waits until the Write has returned. Its result is dropped, so the call reports
  // success either way.
  if (activate) (void)D().ActivateApp(*activate);
  return err::kSuccess;
}

int CopyElementAtPosition(ElementRef element, float x, float y, ElementRef* out) {
  if (!element || !out) return err::kIllegalArgument;
  *out = nullptr;
  if (int rc = Message(*element)) return rc;
  return D().Read([&](const State& s) {
    const desktop::Hit hit = desktop::HitTest(s, Point{x, y});
    // An application's handle answers only for points over its own elements; the system-wide
    // element accepts a hit in any application.
    if (!hit.pid || (!element->system_wide() && hit.pid != element->pid())) return err::kNoValue;
    std::uint64_t node = hit.node;
    // A hit on a window but on no node inside it falls back to the window's own node.
    if (!node && hit.window) node = s.windows.at(hit.window).node;
    if (!node) return err::kNoValue;
    const Node* n = s.FindNode(node);
    *out = NewElement(n->pid, n->id, s);
    return err::kSuccess;
  });
}

int GetPid(ElementRef element, pid_t* pid) {
  // Answered from the handle alone, without a message, so it costs no latency and works even after
  // the application has ended.
  if (!element || !pid || element->system_wide()) return err::kIllegalArgument;
  *pid = element->pid();
  return err::kSuccess;
}

int SetMessagingTimeout(ElementRef element, float seconds) {
  if (!element || seconds < 0) return err::kIllegalArgument;
  if (element->system_wide()) {
    // On the system-wide element 0 puts 6 seconds back as the default. On another handle 0 is
    // stored as it is, and timeout() then falls back to the default.
    g_default_timeout.store(seconds > 0 ? seconds : 6.0f);
  } else {
    element->set_timeout(seconds);
  }
  return err::kSuccess;
}

bool IsProcessTrusted() {
  return D().Read([](const State& s) { return s.accessibility_trusted; });
}

bool IsProcessTrustedWithOptions(bool prompt) {
  if (!prompt) return IsProcessTrusted();
  const bool trusted = D().Write([](State& s) {
    // The prompt can turn trust on but does not turn it off, so a process that already has trust
    // keeps it whatever this setting says.
    if (s.accessibility_prompt_grants) s.accessibility_trusted = true;
    return s.accessibility_trusted;
  });
  // Each prompting call is logged, even when trust was there before, with the trust as it stands
  // afterwards.
  D().Journal("accessibility_prompt", {{"trusted", trusted}});
  return trusted;
}

}  // namespace macshim::ax
