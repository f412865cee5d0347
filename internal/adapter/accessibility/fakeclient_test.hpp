// Test support for the collection: nodes with fixed answers that count
// their releases, and a client whose every answer a test sets, which
// records what it was asked.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/derrors/derrors.hpp"

namespace mivo::accessibility::testing {

// Releases counted across every node made from one spec.
struct ReleaseCount {
  // Atomic so that nodes sharing the counter can be released from several tasks without losing a
  // count.
  std::atomic<int> n{0};
};

// The defaults describe a node that converts: it has an id and an area of 10x10. A test changes
// just the field it is about, for instance an empty id to provoke a refusal.
struct NodeSpec {
  std::string id = "n";
  geom::Rect bounds{{0, 0}, {10, 10}};
  std::string role = "AXButton";
  std::string title;
  std::string description;
  std::string value;
  // Only FakeTextNode hands this out; a plain FakeNode ignores it.
  std::string search_text;
  std::string identifier;
  bool clickable = true;
  bool focused = false;
};

// A node without a search text.
class FakeNode : public ax::Node {
 public:
  // The counter may be null when a test does not count; released() still tells whether the node
  // was given back.
  FakeNode(NodeSpec spec, std::shared_ptr<ReleaseCount> releases)
      : spec_(std::move(spec)), releases_(std::move(releases)) {}
  geom::Rect Bounds() override { return spec_.bounds; }
  std::string Description() override { return spec_.description; }
  std::string ID() override { return spec_.id; }
  std::string Identifier() override { return spec_.identifier; }
  bool IsClickable() override { return spec_.clickable; }
  bool IsFocused() override { return spec_.focused; }
  void Release() override {
    // exchange answers the previous flag, so just the first release sees false and counts, even
    // when two tasks release at once. It stands before the counter check so that the flag is set
    // without a counter too.
    if (!released_.exchange(true) && releases_) ++releases_->n;
  }
  std::string Role() override { return spec_.role; }
  std::string Title() override { return spec_.title; }
  std::string Value() override { return spec_.value; }
  bool released() const { return released_; }

 protected:
  // Protected because FakeTextNode reads its search text from here.
  NodeSpec spec_;

 private:
  std::shared_ptr<ReleaseCount> releases_;
  std::atomic<bool> released_{false};
};

// A node that also offers its search text, as the client's nodes do.
class FakeTextNode : public FakeNode, public ax::SearchTextSource {
 public:
  using FakeNode::FakeNode;
  std::string SearchText() override { return spec_.search_text; }
};

// The conversion finds the search text by a dynamic cast, which works although the node is
// returned as a plain NodePtr.
inline ax::NodePtr TextNode(NodeSpec spec, std::shared_ptr<ReleaseCount> releases = nullptr) {
  return std::make_shared<FakeTextNode>(std::move(spec), std::move(releases));
}

// count nodes with ids prefix0, prefix1, ... laid out on a row, each 10×10.
inline std::vector<ax::NodePtr> Nodes(int count, const std::string& prefix, std::shared_ptr<ReleaseCount> releases,
                                      const std::string& role = "AXButton") {
  std::vector<ax::NodePtr> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    NodeSpec spec;
    spec.id = prefix + std::to_string(i);
    // Node 2, for example, spans x from 20 to 30, so neighbours touch without overlapping and each
    // has an area.
    spec.bounds = {{i * 10, 0}, {i * 10 + 10, 10}};
    spec.role = role;
    // The counter is copied into each node, not moved, so all of them add to the same count.
    out.push_back(TextNode(std::move(spec), releases));
  }
  return out;
}

// A window or an application known by name (its title or bundle id).
class FakeHandle {
 public:
  FakeHandle(std::string name, std::shared_ptr<ReleaseCount> releases)
      : name_(std::move(name)), releases_(std::move(releases)) {}
  virtual ~FakeHandle() = default;
  const std::string& name() const { return name_; }
  bool released() const { return released_; }

 protected:
  // Holds the release-once rule for windows and applications. FakeHandle is not an ax::Element, so
  // the derived classes override Release and forward to this.
  void CountRelease() {
    if (!released_.exchange(true) && releases_) ++releases_->n;
  }

 private:
  std::string name_;
  std::shared_ptr<ReleaseCount> releases_;
  std::atomic<bool> released_{false};
};

class FakeWindow : public ax::Window, public FakeHandle {
 public:
  using FakeHandle::FakeHandle;
  void Release() override { CountRelease(); }
  std::string Role() override { return "AXWindow"; }
};

class FakeApp : public ax::App, public FakeHandle {
 public:
  FakeApp(std::string bundle_id, std::string role, std::shared_ptr<ReleaseCount> releases)
      : FakeHandle(std::move(bundle_id), std::move(releases)), role_(std::move(role)) {}
  std::string BundleIdentifier() override { return name(); }
  // The bundle id doubles as the title, since the handle keeps a single name.
  Result<ax::AppInfo> Info() override { return ax::AppInfo{role_, name()}; }
  void Release() override { CountRelease(); }

 private:
  std::string role_;
};

using NodeList = std::vector<ax::NodePtr>;

inline derrors::Error Failure(std::string message) { return derrors::New(derrors::kAccessibilityFailed, std::move(message)); }

// Gives "AXButton,AXLink" for two roles and an empty text for an empty list.
inline std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// A client whose answers the test sets; by default there is nothing: no
// windows, no applications, no nodes. Records the searches it was asked
// for, as "kind root roles depth".
class FakeClient : public ax::Client {
 public:
  // The answers are functions run on each call, so a test can vary them, count calls or block.
  // They are read without a lock: set them before tasks use the client, and guard whatever data
  // they share.
  std::function<Result<std::vector<ax::WindowPtr>>()> windows = [] { return std::vector<ax::WindowPtr>{}; };
  // With nothing set, the calls for a single window or application fail, while the list calls
  // succeed with an empty list.
  std::function<Result<ax::WindowPtr>()> frontmost = []() -> Result<ax::WindowPtr> {
    return derrors::Fail(Failure("failed to get frontmost window"));
  };
  // root: the window's title or the application's bundle id.
  std::function<Result<NodeList>(const std::string& root)> nodes = [](const std::string&) { return NodeList{}; };
  std::function<Result<NodeList>(const std::string& bundle_id)> bundle_nodes = [](const std::string&) {
    return NodeList{};
  };
  std::function<Result<NodeList>()> menubar = [] { return NodeList{}; };
  std::function<Result<NodeList>()> mission_control = [] { return NodeList{}; };
  std::function<Result<ax::AppPtr>(const std::string& bundle_id)> application =
      [](const std::string&) -> Result<ax::AppPtr> { return derrors::Fail(Failure("application not found")); };
  std::function<Result<ax::AppPtr>()> focused = []() -> Result<ax::AppPtr> {
    return derrors::Fail(Failure("failed to get focused app"));
  };
  // Atomic so that a test can switch it while tasks are asking.
  std::atomic<bool> mission_control_active{false};
  // Counts the queries, so a test can tell whether the state was asked for at all.
  std::atomic<int> mission_control_asked{0};
  bool permissions = true;
  bool supplementary = true;
  std::vector<std::string> roles;

  // The searches asked for so far, in no fixed order across tasks.
  std::vector<std::string> Calls() const {
    // Returns a copy made under the lock, so the result stays steady while tasks go on recording.
    std::scoped_lock lock(mu_);
    return calls_;
  }

  Result<ax::AppPtr> ApplicationByBundleID(const ctx::Context&, std::string_view bundle_id) override {
    return application(std::string(bundle_id));
  }
  bool CheckPermissions() override { return permissions; }
  Result<NodeList> ClickableElementsFromBundleID(const ctx::Context&, std::string_view bundle_id,
                                                 const std::vector<std::string>& r, int depth) override {
    // Recorded before the answer runs, so a search that fails is still listed. Note has let go of
    // its lock by then, so an answer may itself call Calls().
    Note("bundle", std::string(bundle_id), r, depth);
    return bundle_nodes(std::string(bundle_id));
  }
  Result<NodeList> ClickableNodes(const ctx::Context&, ax::Element* root, const std::vector<std::string>& r,
                                  int depth, bool) override {
    // FakeWindow and FakeApp inherit FakeHandle beside their ax interface, so the cast goes across
    // from one base to the other. A null root or an element of another kind gives null and is
    // refused without being recorded.
    auto* handle = dynamic_cast<FakeHandle*>(root);
    if (handle == nullptr) return derrors::Fail(derrors::New(derrors::kInvalidInput, "invalid element type"));
    Note("nodes", handle->name(), r, depth);
    // One function answers for windows and applications alike, so a test that uses both needs
    // distinct names to tell them apart.
    return nodes(handle->name());
  }
  std::vector<std::string> ClickableRoles() override { return roles; }
  Status Close() override { return {}; }
  Result<ax::AppPtr> FocusedApplication(const ctx::Context&) override { return focused(); }
  Result<std::vector<ax::WindowPtr>> FrontmostAndPopoverWindows(const ctx::Context&) override { return windows(); }
  Result<ax::WindowPtr> FrontmostWindow(const ctx::Context&) override { return frontmost(); }
  bool IsMissionControlActive() override {
    ++mission_control_asked;
    return mission_control_active;
  }
  Result<NodeList> MenuBarClickableElements(const ctx::Context&, int depth) override {
    // This search has no root and no roles, so both places stay empty: at depth 5 the record is
    // "menubar  [] 5", with two spaces.
    Note("menubar", "", {}, depth);
    return menubar();
  }
  Result<NodeList> MissionControlClickableNodes(const ctx::Context&, int depth) override {
    Note("mission_control", "", {}, depth);
    return mission_control();
  }
  // Changes what ClickableRoles answers; the searches record the roles passed to them, not these.
  void SetClickableRoles(const std::vector<std::string>& r) override { roles = r; }
  bool SupportsSupplementaryElements() override { return supplementary; }

 private:
  void Note(const char* kind, const std::string& root, const std::vector<std::string>& r, int depth) {
    std::scoped_lock lock(mu_);
    // A search below "Main" for AXButton and AXLink at depth 8 is recorded as "nodes Main
    // [AXButton,AXLink] 8". Tests compare such texts, so a change of format reaches them.
    calls_.push_back(std::string(kind) + " " + root + " [" + Join(r) + "] " + std::to_string(depth));
  }

  // Mutable so that Calls, which is const, can take the lock.
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace mivo::accessibility::testing
