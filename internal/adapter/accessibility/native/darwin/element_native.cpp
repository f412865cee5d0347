/*
 * Exposes accessibility elements to C callers as untyped pointers and turns their attributes into
 * records, malloc'd strings and handle arrays. Reads go through ax::Value, and a value of an
 * unexpected type is treated like a missing one. Elements handed out carry a reference the caller
 * must release; strings go back through MivoFreeString and info records through
 * MivoFreeElementInfo, while an array needs its handles released before its block is freed. The
 * one piece of shared mutable state is the system-wide element, which a mutex guards.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/graphics/graphics.hpp"
#include "sorn/unicode/unicode.hpp"

namespace {

namespace ax = macshim::ax;
namespace appkit = macshim::appkit;
namespace err = macshim::ax::err;

ax::ElementRef Ref(void* element) { return static_cast<ax::ElementRef>(element); }

// printf into a buffer sized for what the format produces, so that no value
// an application reports (1e300 prints 301 digits) can overrun it.
[[gnu::format(printf, 1, 2)]] char* Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  // With a null buffer this returns the length without the terminator, or a negative number on
  // failure. "{10.0, 20.5}" measures 12, so 13 bytes are allocated.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* out = n < 0 ? nullptr : static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (out) std::vsnprintf(out, static_cast<std::size_t>(n) + 1, format, again);
  va_end(again);
  return out;
}

// A list value's handles as a retained handle array.
void** HandleArray(const ax::Value& value, std::int32_t* count) {
  *count = 0;
  const ax::Value::List* list = value.As<ax::Value::List>();
  if (!list) return nullptr;
  const std::size_t n = std::min<std::size_t>(list->size(), std::numeric_limits<std::int32_t>::max());
  // Room for at least one pointer, so an empty list gives a non-null block with count 0, unlike a
  // value that is not a list.
  void** block = static_cast<void**>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(void*)));
  if (!block) return nullptr;
  std::int32_t filled = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Entries that are not handles, or hold null, are skipped without leaving a gap, so the count
    // can be smaller than the list.
    if (const ax::Handle* h = (*list)[i].As<ax::Handle>(); h && h->get()) block[filled++] = h->Copy();
  }
  *count = filled;
  return block;
}

// A null element returns before the count is touched, so the caller's old number stays there; a
// failed read sets it to 0.
void** ListAttribute(void* element, const char* attribute, std::int32_t* count) {
  if (!element || !count) return nullptr;
  ax::Value value;
  if (ax::CopyAttributeValue(Ref(element), attribute, &value) != err::kSuccess) {
    *count = 0;
    return nullptr;
  }
  return HandleArray(value, count);
}

// FillRecord picks values by their position in this list, from 0 for AXPosition to 12 for
// AXVisible, so a change of order here must be made there too.
const std::vector<std::string>& InfoAttributes() {
  static const std::vector<std::string> kAttributes = {
      "AXPosition", "AXSize",    "AXTitle",           "AXDescription", "AXValue",  "AXIdentifier", "AXRole",
      "AXSubrole",  "AXRoleDescription", "AXEnabled", "AXFocused",     "AXHidden", "AXVisible"};
  return kAttributes;
}

// One attribute at a time, for elements that refuse the batch. Once the
// element proves invalid or unresponsive, the rest are not asked.
std::vector<ax::Value> ReadOneByOne(ax::ElementRef element) {
  std::vector<ax::Value> values;
  bool dead = false;
  for (const std::string& name : InfoAttributes()) {
    ax::Value v;
    if (!dead) {
      const int rc = ax::CopyAttributeValue(element, name, &v);
      if (rc == err::kInvalidElement || rc == err::kCannotComplete) dead = true;
      // A failed read becomes an empty value but still takes its slot, which keeps the positions
      // FillRecord relies on.
      if (rc != err::kSuccess) v = ax::Value{};
    }
    values.push_back(std::move(v));
  }
  return values;
}

// Leaves the field alone unless the value is a string. The old pointer is not freed, so the field
// must start out null.
void FillString(const ax::Value& v, char** field) {
  if (const std::string* s = v.As<std::string>()) *field = MivoCFStringToCString(*s);
}

// A missing or non-boolean value keeps the preset, which matters for isVisible because it starts
// as true.
void FillFlag(const ax::Value& v, bool* field) {
  if (const bool* b = v.As<bool>()) *field = *b;
}

// Needs at least 13 values in the order of InfoAttributes and a zeroed record; the caller checks
// the size first.
void FillRecord(const std::vector<ax::Value>& v, ElementInfoRecord* info) {
  if (const ax::Point* p = v[0].As<ax::Point>()) info->position = {p->x, p->y};
  if (const ax::Size* s = v[1].As<ax::Size>()) info->size = {s->width, s->height};
  FillString(v[2], &info->title);
  FillString(v[3], &info->description);
  FillString(v[4], &info->value);
  FillString(v[5], &info->identifier);
  FillString(v[6], &info->role);
  FillString(v[7], &info->subrole);
  FillString(v[8], &info->roleDescription);
  // Presence is recorded apart from the value, so that MivoHasClickAction can tell a disabled
  // element from one that reports no enabled state.
  if (const bool* b = v[9].As<bool>()) {
    info->isEnabled = *b;
    info->hasEnabledAttribute = true;
  }
  FillFlag(v[10], &info->isFocused);
  FillFlag(v[11], &info->isHidden);
  FillFlag(v[12], &info->isVisible);
}

bool IsPressLike(std::string_view action) {
  return action == "AXPress" || action == "AXShowMenu" || action == "AXConfirm" || action == "AXPick" ||
         action == "AXRaise";
}

bool IsContainer(const char* role) {
  if (!role) return false;
  const std::string_view r(role);
  return r == "AXScrollArea" || r == "AXGroup" || r == "AXSplitGroup";
}

// The shared system-wide element of the visibility test: made on first use
// and kept for the life of the process.
std::mutex g_system_wide_mu;
ax::ElementRef g_system_wide = nullptr;

ax::ElementRef RetainSystemWide() {
  // The reference is taken under the lock, so a reset on another thread can drop the global while
  // the caller still holds its own. If creation gives null, the next call tries again.
  std::scoped_lock lock(g_system_wide_mu);
  if (!g_system_wide) g_system_wide = ax::CreateSystemWide();
  return ax::Retain(g_system_wide);
}

// The application whose windows are scanned: the focused one, else the
// workspace's frontmost one.
ax::ElementRef ScanApplication() {
  // Either way the caller owns the reference and must release it.
  if (void* app = MivoGetFocusedApplication()) return Ref(app);
  const auto front = appkit::FrontmostApplication();
  return front ? ax::CreateApplication(front->pid) : nullptr;
}

// The application's focused window (null for none) and window list, read
// in one call.
struct Windows {
  ax::Handle focused;
  ax::Value::List list;
};

Windows ReadWindows(ax::ElementRef app) {
  Windows out;
  std::vector<ax::Value> values;
  if (ax::CopyMultipleAttributeValues(app, {"AXFocusedWindow", "AXWindows"}, false, &values) != err::kSuccess ||
      values.size() != 2) {
    return out;
  }
  if (const ax::Handle* h = values[0].As<ax::Handle>()) out.focused = *h;
  // Moved rather than copied, as the values vector dies with this function.
  if (ax::Value::List* list = std::get_if<ax::Value::List>(&values[1].v)) out.list = std::move(*list);
  return out;
}

bool IsPopover(ax::ElementRef window) {
  ax::Value role;
  if (ax::CopyAttributeValue(window, "AXRole", &role) != err::kSuccess) return false;
  const std::string* r = role.As<std::string>();
  return r && *r == "AXPopover";
}

char* BundleIdOf(pid_t pid) {
  const auto app = appkit::RunningApplicationWithPid(pid);
  if (!app || app->bundle_id.empty()) return nullptr;
  return MivoCFStringToCString(app->bundle_id);
}

}  // namespace

// Text that is not valid UTF-8 gives null, which callers cannot tell from a missing attribute.
char* MivoCFStringToCString(std::string_view text) {
  if (!sorn::unicode::ValidUtf8(text)) return nullptr;
  return mivo::strutil::MallocCopy(text);
}

extern "C" {

void* MivoGetFocusedApplication() {
  ax::ElementRef system = ax::CreateSystemWide();
  ax::Value app;
  const int rc = ax::CopyAttributeValue(system, "AXFocusedApplication", &app);
  ax::Release(system);
  if (rc == err::kSuccess) {
    // Copy hands the caller a separate reference, because the local value gives up its own on
    // return.
    if (const ax::Handle* h = app.As<ax::Handle>(); h && h->get()) return h->Copy();
  }
  const auto front = appkit::FrontmostApplication();
  return front ? ax::CreateApplication(front->pid) : nullptr;
}

void* MivoGetMenuBar(void* application) {
  if (!application) return nullptr;
  ax::Value bar;
  if (ax::CopyAttributeValue(Ref(application), "AXMenuBar", &bar) != err::kSuccess) return nullptr;
  const ax::Handle* h = bar.As<ax::Handle>();
  return h ? h->Copy() : nullptr;
}

void* MivoGetApplicationByPID(std::int32_t pid) { return ax::CreateApplication(pid); }

void* MivoGetApplicationByBundleId(const char* bundle_id) {
  if (!bundle_id) return nullptr;
  const auto apps = appkit::RunningApplicationsWithBundleId(bundle_id);
  // With several running instances, the first one listed is used.
  return apps.empty() ? nullptr : ax::CreateApplication(apps.front().pid);
}

ElementInfoRecord* MivoGetElementInfo(void* element) {
  if (!element) return nullptr;
  // Zeroed memory makes unread strings null and unread flags false, so a partly filled record can
  // be freed as it is.
  auto* info = static_cast<ElementInfoRecord*>(std::calloc(1, sizeof(ElementInfoRecord)));
  if (!info) return nullptr;
  // An element that does not report AXVisible counts as visible.
  info->isVisible = true;
  std::vector<ax::Value> values;
  int rc = ax::CopyMultipleAttributeValues(Ref(element), InfoAttributes(), false, &values);
  // Only this error leads to single reads. After another one the record keeps just its defaults
  // and the pid.
  if (rc == err::kIllegalArgument) {
    values = ReadOneByOne(Ref(element));
    rc = err::kSuccess;
  }
  if (rc == err::kSuccess && values.size() >= InfoAttributes().size()) FillRecord(values, info);
  pid_t pid = 0;
  // Asked separately from the attributes, so the pid can be set even when they were refused.
  if (ax::GetPid(Ref(element), &pid) == err::kSuccess) info->pid = pid;
  return info;
}

void MivoFreeElementInfo(ElementInfoRecord* info) {
  if (!info) return;
  for (char* s : {info->title, info->description, info->value, info->identifier, info->role, info->subrole,
                  info->roleDescription}) {
    std::free(s);
  }
  std::free(info);
}

void** MivoGetChildren(void* element, std::int32_t* count) { return ListAttribute(element, "AXChildren", count); }

void** MivoGetVisibleRows(void* element, std::int32_t* count) {
  return ListAttribute(element, "AXVisibleRows", count);
}

// The result depends on the type of the value: strings are copied, points, sizes and rectangles
// are printed with one decimal, and other types such as booleans give null.
char* MivoGetElementAttribute(void* element, const char* attribute) {
  if (!element || !attribute) return nullptr;
  ax::Value v;
  if (ax::CopyAttributeValue(Ref(element), attribute, &v) != err::kSuccess) return nullptr;
  if (const std::string* s = v.As<std::string>()) return MivoCFStringToCString(*s);
  if (const ax::Point* p = v.As<ax::Point>()) return Format("{%.1f, %.1f}", p->x, p->y);
  if (const ax::Size* s = v.As<ax::Size>()) return Format("{%.1f, %.1f}", s->width, s->height);
  if (const ax::Rect* r = v.As<ax::Rect>()) {
    return Format("{{%.1f, %.1f}, {%.1f, %.1f}}", r->x, r->y, r->width, r->height);
  }
  return nullptr;
}

int MivoHasClickAction(void* element, bool skip_visible_check, bool is_hidden, bool is_visible, bool is_enabled,
                       bool has_enabled_attribute, const char* role, bool widget_local, double x, double y) {
  if (!element || is_hidden || !is_visible) return 0;
  const bool disabled = has_enabled_attribute && !is_enabled;
  const bool container = IsContainer(role);
  // The action names change the outcome only for disabled elements and containers, so other
  // elements are spared the call. A failed read counts as having no press-like action.
  if (disabled || container) {
    std::vector<std::string> actions;
    bool pressable = false;
    if (ax::CopyActionNames(Ref(element), &actions) == err::kSuccess) {
      for (const std::string& a : actions) {
        if (IsPressLike(a)) {
          pressable = true;
          break;
        }
      }
    }
    // A press-like action rules a disabled element out, while a disabled non-container without one
    // carries on to the point test.
    if (pressable && disabled) return 0;
    // A container without such an action passes only if it is enabled and widget_local is set.
    if (!pressable && container && (disabled || !widget_local)) return 0;
  }
  if (skip_visible_check) return 1;
  return MivoIsElementVisibleAtPoint(element, x, y);
}

// Finds the element at the point, then climbs its AXParent chain looking for the given one, so a
// hit on a descendant also counts.
int MivoIsElementVisibleAtPoint(void* element, double x, double y) {
  if (!element) return 0;
  ax::ElementRef system = RetainSystemWide();
  // Without the system-wide element no test can be made, and the element is taken as visible.
  if (!system) return 1;
  ax::ElementRef found = nullptr;
  const int rc = ax::CopyElementAtPosition(system, static_cast<float>(x), static_cast<float>(y), &found);
  ax::Release(system);
  if (rc != err::kSuccess || !found) return 0;
  // Covers the hit element and 15 ancestors, which also ends the walk if parents form a loop.
  constexpr int kMaxCompared = 16;
  for (int compared = 1;; ++compared) {
    if (ax::Equal(found, Ref(element))) {
      ax::Release(found);
      return 1;
    }
    if (compared == kMaxCompared) break;
    ax::Value parent;
    const int prc = ax::CopyAttributeValue(found, "AXParent", &parent);
    // The parent value was read before this release and holds the next element until it is copied
    // below.
    ax::Release(found);
    const ax::Handle* h = prc == err::kSuccess ? parent.As<ax::Handle>() : nullptr;
    found = h ? h->Copy() : nullptr;
    if (!found) return 0;
  }
  ax::Release(found);
  return 0;
}

int MivoIsElementWindowOnScreen(void* element, int* has_window_number) {
  if (has_window_number) *has_window_number = 0;
  if (!element) return 0;
  ax::Value wid;
  if (ax::CopyAttributeValue(Ref(element), "wid", &wid) != err::kSuccess) return 0;
  std::int64_t number = 0;
  if (const std::int64_t* i = wid.As<std::int64_t>()) {
    number = *i;
  } else if (const double* d = wid.As<double>()) {
    // A number converts only when it is exactly a 32-bit integer.
    if (!(*d >= std::numeric_limits<std::int32_t>::min() && *d <= std::numeric_limits<std::int32_t>::max()) ||
        *d != static_cast<double>(static_cast<std::int64_t>(*d))) {
      // The range test comes before the cast, so the cast cannot overflow, and NaN fails both
      // comparisons. 5.5 is cast to 5, differs from it and is rejected.
      return 0;
    }
    number = static_cast<std::int64_t>(*d);
  } else {
    return 0;
  }
  if (number == 0 || number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  // Set ahead of the sign check, so a negative number is reported as present but not on screen.
  if (has_window_number) *has_window_number = 1;
  // Window numbers are unsigned to the window server; a negative one names
  // no window.
  if (number < 0) return 0;
  const auto windows = macshim::graphics::WindowDescriptions({static_cast<std::uint32_t>(number)});
  // A number the window server has no description for counts as off screen.
  return !windows.empty() && windows.front().on_screen ? 1 : 0;
}

int MivoSetFocus(void* element) {
  if (!element) return 0;
  ax::Value yes;
  yes.v = true;
  return ax::SetAttributeValue(Ref(element), "AXFocused", yes) == err::kSuccess ? 1 : 0;
}

// Lists the focused window first, then the popovers in window order. Null with a count of 0 means
// there was nothing to list.
void** MivoGetFrontmostAndPopoverWindows(std::int32_t* count) {
  if (!count) return nullptr;
  *count = 0;
  ax::ElementRef app = ScanApplication();
  if (!app) return nullptr;
  Windows w = ReadWindows(app);
  ax::Release(app);
  // An upper bound: each listed window at most once, plus the focused one.
  const std::size_t capacity = w.list.size() + (w.focused.get() ? 1 : 0);
  if (capacity == 0) return nullptr;
  void** block = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
  if (!block) return nullptr;
  std::size_t n = 0;
  std::size_t scan_from = 0;
  // Capacity is not 0 here, so without a focused window the list has an entry and front() is
  // valid.
  if (w.focused.get()) {
    block[n++] = w.focused.Copy();
  } else {
    // Without a focused window the first window takes its place, whatever
    // its role.
    if (const ax::Handle* h = w.list.front().As<ax::Handle>(); h && h->get()) block[n++] = h->Copy();
    // Entry 0 has been dealt with, so a popover there is not added twice.
    scan_from = 1;
  }
  for (std::size_t i = scan_from; i < w.list.size(); ++i) {
    const ax::Handle* h = w.list[i].As<ax::Handle>();
    if (!h || !h->get() || !IsPopover(h->get())) continue;
    // The focused window may be a popover that also appears in the list.
    if (w.focused.get() && ax::Equal(h->get(), w.focused.get())) continue;
    block[n++] = h->Copy();
  }
  if (n == 0) {
    std::free(block);
    return nullptr;
  }
  *count = static_cast<std::int32_t>(n);
  return block;
}

void* MivoGetFrontmostWindow() {
  ax::ElementRef app = ScanApplication();
  if (!app) return nullptr;
  Windows w = ReadWindows(app);
  ax::Release(app);
  // The same choice as above: the focused window, else the first listed one, whatever its role.
  if (w.focused.get()) return w.focused.Copy();
  if (!w.list.empty()) {
    if (const ax::Handle* h = w.list.front().As<ax::Handle>(); h && h->get()) return h->Copy();
  }
  return nullptr;
}

char* MivoGetApplicationName(void* application) {
  if (!application) return nullptr;
  ax::Value title;
  if (ax::CopyAttributeValue(Ref(application), "AXTitle", &title) != err::kSuccess) return nullptr;
  const std::string* s = title.As<std::string>();
  return s ? MivoCFStringToCString(*s) : nullptr;
}

char* MivoGetBundleIdentifier(void* element) {
  if (!element) return nullptr;
  pid_t pid = 0;
  // The bundle is that of the process the element belongs to, so an element inside a window works
  // as well as an application.
  if (ax::GetPid(Ref(element), &pid) != err::kSuccess) return nullptr;
  return BundleIdOf(pid);
}

char* MivoGetBundleIDForPID(std::int32_t pid) { return BundleIdOf(pid); }

void MivoFreeString(char* s) { std::free(s); }

void MivoReleaseElement(void* element) { ax::Release(Ref(element)); }

void* MivoRetainElement(void* element) { return ax::Retain(Ref(element)); }

std::uint64_t MivoGetElementHash(void* element) { return element ? ax::Hash(Ref(element)) : 0; }

int MivoAreElementsEqual(void* a, void* b) {
  // Two nulls are equal, and a null never equals an element.
  if (!a || !b) return a == b ? 1 : 0;
  return ax::Equal(Ref(a), Ref(b)) ? 1 : 0;
}

void MivoResetAccessibilityForTesting() {
  // Drops only the global's reference; calls in progress keep theirs, and the next visibility test
  // makes a new element.
  std::scoped_lock lock(g_system_wide_mu);
  ax::Release(g_system_wide);
  g_system_wide = nullptr;
}

}  // extern "C"
