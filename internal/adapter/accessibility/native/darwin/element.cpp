/*
 * Wraps the native entry points in owning handles and copied values, and adds the process-wide
 * state that the native side does not keep. Handles and strings coming back from native calls are
 * adopted or copied and freed here, so callers never free native memory. A clickability test runs
 * from the attribute read through the role set and the cached visibility setting to the native
 * click test. The role set, the visibility caches and the bundle types each have their own lock,
 * and no function here holds two of them at once.
 */
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/strutil/strutil.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "internal/adapter/accessibility/native/darwin/missioncontrol_native.hpp"
#include "internal/adapter/platform/darwin/alerts_native.hpp"
#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/adapter/platform/darwin/screens_native.hpp"
#include "internal/geom/saturate.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::accessibility::darwin {
namespace {

using derrors::kAccessibilityFailed;

// Role tables.
constexpr std::array<std::string_view, 2> kUsableTreeRoles = {"AXWebArea", "AXScrollArea"};
// The array sizes in these tables must equal the number of strings listed. A larger size would
// compile and fill the rest with empty views, and an empty role would then be found in the table.
constexpr std::array<std::string_view, 4> kMenuRoles = {"AXMenuBar", "AXMenuBarItem", "AXMenu", "AXMenuItem"};
constexpr std::array<std::string_view, 2> kNonInteractiveRoles = {"AXStaticText", "AXImage"};
constexpr std::array<std::string_view, 14> kInteractiveRoles = {
    "AXButton",      "AXMenuButton",     "AXComboBox",         "AXCheckBox", "AXLink",
    "AXPopUpButton", "AXSlider",         "AXTabButton",        "AXSwitch",   "AXDisclosureTriangle",
    "AXTextField",   "AXGenericElement", "AXTextArea",         "AXRadioButton"};
// Each role here is also in kInteractiveRoles. The five interactive roles left out are AXCheckBox,
// AXSlider, AXTabButton, AXSwitch and AXTextField.
constexpr std::array<std::string_view, 9> kExpandableInteractiveRoles = {
    "AXButton", "AXMenuButton", "AXPopUpButton", "AXLink", "AXComboBox", "AXDisclosureTriangle",
    "AXGenericElement", "AXTextArea", "AXRadioButton"};
constexpr std::array<std::string_view, 7> kPopupChildRoles = {"AXPopover", "AXSheet", "AXMenu", "SGTMenu",
                                                              "AXList",    "AXLink",  "AXButton"};
constexpr std::array<std::string_view, 3> kRowListRoles = {"AXList", "AXOutline", "AXTable"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& table, std::string_view role) {
  return std::find(table.begin(), table.end(), role) != table.end();
}

// Copies the text before freeing the native buffer. Null and an empty string both come out empty,
// so a caller that must tell them apart, such as Element::Attribute, tests the pointer first.
std::string TakeString(char* s) {
  if (!s) return {};
  std::string out(s);
  MivoFreeString(s);
  return out;
}

// The clickable-role set.
struct RoleSetState {
  std::shared_mutex mu;
  RoleSet roles;
};
// The state is allocated once and never destroyed, so a task still running while the process exits
// can use the lock and the set. The visibility and bundle-type caches are made the same way.
RoleSetState& Roles() {
  static auto* state = new RoleSetState();
  return *state;
}

// The visible-check caches, filled for one settings object.
struct VisibleCheckCache {
  std::shared_mutex mu;
  std::map<int, std::string> bundle_ids;
  std::map<int, bool> answers;
  ax::SettingsPtr settings;  // held, so its address names it while cached
};
// Both maps are keyed by process id and belong to the settings object held beside them;
// ResolveVisibleCheckEnabled clears them together when that object changes.
VisibleCheckCache& VisibleCache() {
  static auto* cache = new VisibleCheckCache();
  return *cache;
}

struct BundleTypeCache {
  std::shared_mutex mu;
  std::map<std::string, std::string, std::less<>> types;
};
BundleTypeCache& BundleTypes() {
  static auto* cache = new BundleTypeCache();
  return *cache;
}

// The handles of a native handle array, each taken over by an Element;
// the block is freed.
std::vector<Element> TakeHandles(void** block, std::int32_t count) {
  std::vector<Element> out;
  if (block && count > 0) {
    out.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) out.emplace_back(block[i]);
  }
  // Runs for a count of 0 too, since some lists give a block without handles; free accepts null.
  // Only the block goes: the handles now belong to the elements in out.
  std::free(block);
  return out;
}

// Either the role or the subrole is enough. The caller keeps the set stable during the call, by
// holding the lock when it is the process-wide one.
bool RoleTest(const ElementInfo& info, const RoleSet& roles) {
  return roles.contains(info.role) || (!info.subrole.empty() && roles.contains(info.subrole));
}

}  // namespace

// The sums are made in 64 bits and clamped afterwards, so a far corner beyond the int range
// saturates and does not overflow. Position (10, 20) with size (-4, 6) gives the corners (6, 20)
// and (10, 26).
geom::Rect ElementInfo::Rect() const {
  const std::int64_t x0 = position.x, y0 = position.y;
  const std::int64_t x1 = x0 + size.x, y1 = y0 + size.y;
  return geom::Rect{{geom::ClampToInt(std::min(x0, x1)), geom::ClampToInt(std::min(y0, y1))},
                    {geom::ClampToInt(std::max(x0, x1)), geom::ClampToInt(std::max(y0, y1))}};
}

Element& Element::operator=(Element&& other) noexcept {
  // Without this test a self-move would release the element's only retain and leave the handle
  // empty.
  if (this != &other) {
    Release();
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

void Element::Release() {
  if (!ref_) return;
  // The pointer is cleared as it is handed over, so the destructor or a second Release finds null
  // and the retain is given back once.
  MivoReleaseElement(std::exchange(ref_, nullptr));
}

// Copies every field out of the native record and then frees it, so the result stays valid after
// the element is released. Null strings become empty ones, which means a missing title and an
// empty title look the same to callers.
Result<ElementInfo> Element::Info() const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "element reference is nil");
  ElementInfoRecord* rec = MivoGetElementInfo(ref_);
  if (!rec) return derrors::Failf(kAccessibilityFailed, "failed to retrieve element info from accessibility API");
  ElementInfo info;
  info.position = {platform::darwin::TruncToInt(rec->position.x), platform::darwin::TruncToInt(rec->position.y)};
  info.size = {platform::darwin::TruncToInt(rec->size.width), platform::darwin::TruncToInt(rec->size.height)};
  auto copy = [](const char* s) { return s ? std::string(s) : std::string(); };
  info.title = copy(rec->title);
  info.description = copy(rec->description);
  info.value = copy(rec->value);
  info.identifier = copy(rec->identifier);
  info.role = copy(rec->role);
  info.subrole = copy(rec->subrole);
  info.role_description = copy(rec->roleDescription);
  info.is_enabled = rec->isEnabled;
  info.has_enabled_attr = rec->hasEnabledAttribute;
  info.is_focused = rec->isFocused;
  info.is_hidden = rec->isHidden;
  info.is_visible = rec->isVisible;
  info.pid = rec->pid;
  MivoFreeElementInfo(rec);
  // The text of a secure field is dropped before the information leaves this function, so it
  // cannot reach callers through ElementInfo. The other fields stay as read.
  if (info.subrole == "AXSecureTextField") info.value.clear();
  return info;
}

Result<std::vector<Element>> Element::Children(std::string_view role) const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "cannot get children: element reference is nil");
  std::int32_t count = 0;
  void** block = nullptr;
  if (In(kRowListRoles, role)) {
    block = MivoGetVisibleRows(ref_, &count);
    // A block without rows still has to be freed. Setting it to null makes the next step ask for
    // the children, so a list whose visible rows are empty is treated like one whose rows cannot
    // be read.
    if (block && count <= 0) {
      std::free(block);
      block = nullptr;
    }
  }
  if (!block) block = MivoGetChildren(ref_, &count);
  return TakeHandles(block, count);
}

Result<std::string> Element::Attribute(std::string_view name) const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "cannot get attribute: element reference is nil");
  // A string_view need not end in NUL, so the name is copied for the native call; the temporary
  // lives until the call returns.
  char* value = MivoGetElementAttribute(ref_, std::string(name).c_str());
  if (!value) return derrors::Failf(kAccessibilityFailed, "attribute %q not found on element", name);
  return TakeString(value);
}

Status Element::SetFocus() const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "cannot set focus: element reference is nil");
  if (!MivoSetFocus(ref_)) return derrors::Failf(kAccessibilityFailed, "failed to set focus on element");
  return {};
}

Result<std::uint64_t> Element::Hash() const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "element reference is nil");
  return MivoGetElementHash(ref_);
}

bool Element::Equal(const Element& other) const {
  // Handles the empty cases before any native call: equal only when neither side has a reference.
  // Identical pointers also answer without a call on the next line.
  if (!ref_ || !other.ref_) return !ref_ && !other.ref_;
  return ref_ == other.ref_ || MivoAreElementsEqual(ref_, other.ref_) == 1;
}

Result<Element> Element::Clone() const {
  if (!ref_) return derrors::Failf(kAccessibilityFailed, "element reference is nil");
  // The new Element adopts the additional retain, so the two handles can be released in either
  // order.
  return Element(MivoRetainElement(ref_));
}

Element Element::MenuBar() const { return ref_ ? Element(MivoGetMenuBar(ref_)) : Element(); }

std::string Element::ApplicationName() const { return ref_ ? TakeString(MivoGetApplicationName(ref_)) : ""; }

std::string Element::BundleIdentifier() const { return ref_ ? TakeString(MivoGetBundleIdentifier(ref_)) : ""; }

geom::Rect Element::ScrollBounds() const {
  return ref_ ? platform::darwin::IntRect(MivoGetScrollBounds(ref_)) : geom::Rect{};
}

// Runs the cheaper tests first and asks the native click test last, after the role has passed.
// With ignore set, the answer is true as soon as the information is at hand, without the role or
// the click test; a failed read still gives false.
bool Element::IsClickable(const ElementInfo* info, const RoleSet* roles, const ax::SettingsSource& settings,
                          bool ignore) const {
  if (!ref_) return false;
  ElementInfo read;
  if (!info) {
    auto got = Info();
    if (!got) return false;
    read = std::move(*got);
    info = &read;
  }
  if (ignore) return true;
  bool role_ok = false;
  // An empty set passed by the caller means the process-wide set, not "no role matches". The
  // shared lock covers only the lookup and has ended before the native calls below.
  if (roles && !roles->empty()) {
    role_ok = RoleTest(*info, *roles);
  } else {
    std::shared_lock lock(Roles().mu);
    role_ok = RoleTest(*info, Roles().roles);
  }
  if (!role_ok) return false;
  // A false answer skips the point test, and that includes missing settings or an unknown bundle
  // identifier. Such elements are judged by their attributes and actions alone.
  const bool skip_visible_check = !ResolveVisibleCheckEnabled(info->pid, settings);
  // The centre of the element, with the half size truncated: position 100 and width 25 give 112.
  // The sum is widened to 64 bits because position plus half size may exceed int.
  const double x = static_cast<double>(std::int64_t{info->position.x} + info->size.x / 2);
  const double y = static_cast<double>(std::int64_t{info->position.y} + info->size.y / 2);
  return MivoHasClickAction(ref_, skip_visible_check, info->is_hidden, info->is_visible, info->is_enabled,
                            info->has_enabled_attr, info->role.c_str(),
                            info->identifier.starts_with("widget-local:"), x, y) == 1;
}

// Two flags are needed because on_screen alone is false both for a window that is off screen and
// for an element that names no window.
Element::WindowState Element::WindowOnScreen() const {
  if (!ref_) return {};
  int has_number = 0;
  const bool on_screen = MivoIsElementWindowOnScreen(ref_, &has_number) == 1;
  return {has_number != 0, on_screen};
}

bool CheckAccessibilityPermissions() { return MivoCheckAccessibilityPermissions() == 1; }

Element FocusedApplication() { return Element(MivoGetFocusedApplication()); }

Element ApplicationByBundleID(std::string_view bundle_id) {
  return Element(MivoGetApplicationByBundleId(std::string(bundle_id).c_str()));
}

Result<std::vector<Element>> FrontmostAndPopoverWindows() {
  std::int32_t count = 0;
  void** block = MivoGetFrontmostAndPopoverWindows(&count);
  return TakeHandles(block, count);
}

Element FrontmostWindow() { return Element(MivoGetFrontmostWindow()); }

bool IsMissionControlActive() { return MivoIsMissionControlActive(); }

bool SupportsSupplementaryElements() { return true; }

// Looks up under the shared lock, detects with no lock held, then stores. Two tasks asking for a
// new identifier together may both read the bundle, and the later result replaces the earlier. An
// empty type is stored as well, so an unrecognised bundle is not examined again.
std::string DetectBundleType(std::string_view bundle_id) {
  BundleTypeCache& cache = BundleTypes();
  {
    std::shared_lock lock(cache.mu);
    if (auto it = cache.types.find(bundle_id); it != cache.types.end()) return it->second;
  }
  std::string type = TakeString(MivoDetectBundleType(std::string(bundle_id).c_str()));
  std::unique_lock lock(cache.mu);
  cache.types.insert_or_assign(std::string(bundle_id), type);
  return type;
}

void SetClickableRoles(const std::vector<std::string>& roles, const logging::LoggerPtr&) {
  // The new set is built before the lock is taken, so readers wait only for the move and see
  // either the whole old set or the whole new one. " AXButton " and "AXButton" end up as one
  // entry.
  RoleSet set;
  for (const std::string& role : roles) {
    const std::string_view trimmed = mivo::strutil::TrimSpace(role);
    if (!trimmed.empty()) set.emplace(trimmed);
  }
  std::unique_lock lock(Roles().mu);
  Roles().roles = std::move(set);
}

std::vector<std::string> ClickableRoles() {
  std::shared_lock lock(Roles().mu);
  return {Roles().roles.begin(), Roles().roles.end()};
}

// Works in short locked steps: match the cache to the settings object, look for an answer, find
// the bundle identifier, ask the settings, store. The native lookup and the settings call run
// unlocked, so other tasks can change the cache between the steps.
bool ResolveVisibleCheckEnabled(int pid, const ax::SettingsSource& source) {
  const ax::SettingsPtr settings = source ? source() : nullptr;
  VisibleCheckCache& cache = VisibleCache();
  {
    // An exclusive lock even for a lookup, because a changed settings object clears both maps
    // here. The comparison and the lookup share one lock, so an answer made under other settings
    // is not returned.
    std::unique_lock lock(cache.mu);
    if (cache.settings != settings) {
      cache.bundle_ids.clear();
      cache.answers.clear();
      cache.settings = settings;
    }
    if (auto it = cache.answers.find(pid); it != cache.answers.end()) return it->second;
  }
  // Without settings the answer is false whatever the identifier.
  if (!settings) return false;
  std::string bundle_id;
  bool known = false;
  {
    std::shared_lock lock(cache.mu);
    if (auto it = cache.bundle_ids.find(pid); it != cache.bundle_ids.end()) {
      bundle_id = it->second;
      known = true;
    }
  }
  if (!known) {
    char* id = MivoGetBundleIDForPID(pid);
    // Nothing is stored for a process without an identifier, so the next call asks again.
    if (!id) return false;
    bundle_id = TakeString(id);
    std::unique_lock lock(cache.mu);
    cache.bundle_ids.insert_or_assign(pid, bundle_id);
  }
  if (bundle_id.empty()) return false;
  const bool enabled = settings->ShouldEnableVisibleCheckForApp(bundle_id);
  std::unique_lock lock(cache.mu);
  // Another task may have switched the cache to a newer settings object while this answer was
  // worked out. Storing it then would mix old answers with the new settings, so it is only
  // returned.
  if (cache.settings == settings) cache.answers.insert_or_assign(pid, enabled);
  return enabled;
}

// Each lock is given up before the next is taken, so no lock order arises between the three
// states.
void ResetElementLayerForTesting() {
  {
    std::unique_lock lock(Roles().mu);
    Roles().roles.clear();
  }
  {
    std::unique_lock lock(VisibleCache().mu);
    VisibleCache().bundle_ids.clear();
    VisibleCache().answers.clear();
    VisibleCache().settings.reset();
  }
  std::unique_lock lock(BundleTypes().mu);
  BundleTypes().types.clear();
}

// These tests compare the full role string, so "AXMenu" does not match "AXMenuItem" unless both
// are listed, and a subrole counts only if the caller passes it.
bool IsUsableTreeRole(std::string_view role) { return In(kUsableTreeRoles, role); }
bool IsMenuRole(std::string_view role) { return In(kMenuRoles, role); }
bool IsNonInteractiveRole(std::string_view role) { return In(kNonInteractiveRoles, role); }
bool IsInteractiveRole(std::string_view role) { return In(kInteractiveRoles, role); }
bool IsExpandableInteractiveRole(std::string_view role) { return In(kExpandableInteractiveRoles, role); }
bool IsPopupChildRole(std::string_view role) { return In(kPopupChildRoles, role); }

}  // namespace mivo::accessibility::darwin
