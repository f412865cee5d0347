// The element layer: the typed face of the native accessibility functions.
// An Element owns one retain of a native element; ElementInfo is what one
// read of its attributes found. Beside them: the package lookups (focused
// application, application by bundle identifier, windows to scan, Mission
// Control state, permission), the process-wide clickable-role set, the
// clickability test with its per-application visibility setting, and the
// cached bundle-type detection.
//
// The caches and the role set are process-wide, each behind its own
// reader-writer lock, and safe for the collection tasks that use them at
// once; the native calls that fill a cache run outside any lock. An Element
// has no lock: one task uses a handle at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::accessibility::darwin {

// What is known of one element, copied out of the native record.
struct ElementInfo {
  geom::Point position;  // truncated toward zero
  geom::Point size;      // width and height, truncated toward zero
  std::string title;
  std::string description;
  std::string value;  // empty for a secure text field
  std::string identifier;
  std::string search_text;  // filled by the tree walk
  std::string role;
  std::string subrole;
  std::string role_description;
  bool is_enabled = false;
  bool has_enabled_attr = false;
  bool is_focused = false;
  bool is_hidden = false;
  bool is_visible = false;
  int pid = 0;

  // The rectangle of position and size, the smaller coordinate as minimum
  // on each axis (a negative size still gives a proper rectangle).
  geom::Rect Rect() const;
};

// Role strings compared exactly, looked up without copies.
using RoleSet = std::set<std::string, std::less<>>;

// A handle on one native element. It owns one retain, given back by
// Release or when the handle goes away; an Element without a reference
// (default-made, released, or a lookup that found nothing) is false.
class Element {
 public:
  Element() = default;
  // Takes over one retain of a native element (null gives no reference).
  explicit Element(void* adopted) : ref_(adopted) {}
  Element(Element&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Element& operator=(Element&& other) noexcept;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element() { Release(); }

  explicit operator bool() const { return ref_ != nullptr; }
  void* ref() const { return ref_; }

  Result<ElementInfo> Info() const;
  // role: the element's own role, from its information. Lists, outlines
  // and tables give their visible rows (all children when those cannot be
  // read).
  Result<std::vector<Element>> Children(std::string_view role) const;
  Result<std::string> Attribute(std::string_view name) const;
  Status SetFocus() const;
  Result<std::uint64_t> Hash() const;
  // Both without reference: equal; one without: not; else the same element.
  bool Equal(const Element& other) const;
  // A second handle on the same element (one more retain).
  Result<Element> Clone() const;
  // Gives the retain back now; a second call does nothing.
  void Release();

  Element MenuBar() const;
  std::string ApplicationName() const;
  std::string BundleIdentifier() const;
  geom::Rect ScrollBounds() const;

  // Whether the element can be clicked. info: its information (read here
  // when null). roles: the role set to test (the process-wide set when null
  // or empty). settings: decides whether the point test runs for the
  // element's application (skipped without settings). ignore: the role test
  // passes whatever the role. False on every failure.
  bool IsClickable(const ElementInfo* info, const RoleSet* roles, const ax::SettingsSource& settings,
                   bool ignore) const;

  struct WindowState {
    bool has_window_number = false;
    bool on_screen = false;
  };
  // Whether the element names a window of the window server, and whether
  // that window is on screen; both false without a reference.
  WindowState WindowOnScreen() const;

 private:
  void* ref_ = nullptr;
};

bool CheckAccessibilityPermissions();
Element FocusedApplication();
Element ApplicationByBundleID(std::string_view bundle_id);
// The focused (else first) window and the popovers, in that order; empty
// when there is none. Never fails.
Result<std::vector<Element>> FrontmostAndPopoverWindows();
Element FrontmostWindow();
bool IsMissionControlActive();
bool SupportsSupplementaryElements();
// "electron", "chromium", "firefox", "webkit" or "", detected once per
// bundle identifier for the life of the process.
std::string DetectBundleType(std::string_view bundle_id);

// Replaces the clickable-role set: each role trimmed of white space, empty
// ones left out. The logger is not used.
void SetClickableRoles(const std::vector<std::string>& roles, const logging::LoggerPtr& logger = nullptr);
// The set, in ascending byte order.
std::vector<std::string> ClickableRoles();

// Whether the point test runs for the process: the settings' answer for
// its bundle identifier, cached per process id until the settings object
// changes; false without settings or identifier (then nothing is cached).
bool ResolveVisibleCheckEnabled(int pid, const ax::SettingsSource& settings);

// Tests only: empties the role set and every cache.
void ResetElementLayerForTesting();

// The roles the tree walk and priming consult; exact, case-sensitive.
bool IsUsableTreeRole(std::string_view role);            // priming: a usable tree
bool IsMenuRole(std::string_view role);                  // priming: never searched
bool IsNonInteractiveRole(std::string_view role);        // walk: never opened
bool IsInteractiveRole(std::string_view role);           // walk: controls
bool IsExpandableInteractiveRole(std::string_view role); // walk: controls that may hold a popup
bool IsPopupChildRole(std::string_view role);            // walk: a child that makes a control worth opening

}  // namespace mivo::accessibility::darwin
