// The native accessibility functions: plain entry points over the
// accessibility API, the workspace, Launch Services and the window server,
// for the element layer (element.hpp) and the system adapter. They look up
// applications and windows, read an element's attributes into one record,
// list children, decide whether an element can be clicked, test what lies
// under a point and classify an application bundle.
//
// Ownership across the boundary:
// - An element handle is an opaque pointer. Every handle returned is
//   retained: the receiver gives it back once with MivoReleaseElement.
//   Handles passed in are borrowed.
// - A handle array is a heap block of retained handles plus a 32-bit count
//   written through an out-parameter; the receiver releases every handle and
//   frees the block with free(). A count of 0 comes with a null block,
//   except that the child and visible-row lists may give a non-null block
//   with count 0, which is freed all the same.
// - A native string is a NUL-terminated UTF-8 heap buffer released with
//   MivoFreeString; an element record is released with MivoFreeElementInfo.
//
// Every function is synchronous, may be called from any thread (several
// collection tasks call them at once), keeps no state between calls but the
// one shared system-wide element of the visibility test, and reports failure
// by a null result, a zero count or 0; none logs. Accessibility calls that
// time out or fail inside the target application behave like missing
// attributes.
//
// Native layer: with the other *_native files, the only code of the
// accessibility adapter that calls the stand-in.
#pragma once

#include <cstdint>
#include <string_view>

extern "C" {

// What one MivoGetElementInfo call read. Strings are native strings or
// null; a field that could not be read keeps its default.
struct ElementInfoRecord {
  struct {
    double x;
    double y;
  } position;  // "AXPosition", top-left corner in global coordinates
  struct {
    double width;
    double height;
  } size;  // "AXSize"
  char* title;
  char* description;
  char* value;  // only a string value; numbers and other kinds leave it null
  char* identifier;
  char* role;
  char* subrole;
  char* roleDescription;
  bool isEnabled;
  bool hasEnabledAttribute;  // "AXEnabled" was read as a boolean
  bool isFocused;
  std::int32_t pid;  // 0 when it cannot be read
  bool isHidden;
  bool isVisible;  // true when not read
};

// The focused application, else the workspace's frontmost one; null when
// there is none.
void* MivoGetFocusedApplication();
void* MivoGetMenuBar(void* application);
// An application element for the process, whether or not it runs.
void* MivoGetApplicationByPID(std::int32_t pid);
// The first running application with the identifier; null when none runs.
void* MivoGetApplicationByBundleId(const char* bundle_id);
// "electron", "chromium", "firefox" or "webkit", read from the bundle on
// disk; null when the bundle cannot be found or is none of these.
char* MivoDetectBundleType(const char* bundle_id);

// The thirteen attributes in one read (one attribute at a time only when
// the element refuses the batch as an illegal argument), and the process
// id; null for a null element.
ElementInfoRecord* MivoGetElementInfo(void* element);
void MivoFreeElementInfo(ElementInfoRecord* info);

// "AXChildren" and "AXVisibleRows" as handle arrays; null with count 0 when
// the attribute cannot be read or is no list (count untouched for a null
// element or count pointer).
void** MivoGetChildren(void* element, std::int32_t* count);
void** MivoGetVisibleRows(void* element, std::int32_t* count);

// A string attribute as it is; a point or size as "{x, y}", a rectangle as
// "{{x, y}, {w, h}}", each number with one decimal; null for any other
// value or a failed read.
char* MivoGetElementAttribute(void* element, const char* attribute);

// 1 when the element can be clicked: it is shown, not disabled while it
// offers a press-like action, no container unless it offers one or has a
// widget-local identifier, and (unless skipped) it is what lies at x, y.
int MivoHasClickAction(void* element, bool skip_visible_check, bool is_hidden, bool is_visible, bool is_enabled,
                       bool has_enabled_attribute, const char* role, bool widget_local, double x, double y);
// 1 when the element, or one of its 15 nearest ancestors, is what the
// system-wide hit test finds at the point.
int MivoIsElementVisibleAtPoint(void* element, double x, double y);
// 1 when the window named by the element's "wid" is on screen; the out
// flag tells whether the element has such a window number at all.
int MivoIsElementWindowOnScreen(void* element, int* has_window_number);
int MivoSetFocus(void* element);

// The focused window (else the first window) followed by the application's
// popovers, as a handle array; null with count 0 when there is none.
void** MivoGetFrontmostAndPopoverWindows(std::int32_t* count);
// The focused window, else the first window; null when there is none.
void* MivoGetFrontmostWindow();

char* MivoGetApplicationName(void* application);
// The bundle identifier of the element's process; null when it has none.
char* MivoGetBundleIdentifier(void* element);
char* MivoGetBundleIDForPID(std::int32_t pid);
void MivoFreeString(char* s);

void MivoReleaseElement(void* element);
void* MivoRetainElement(void* element);
std::uint64_t MivoGetElementHash(void* element);
// Both null: 1; one null: 0; else whether they name the same element.
int MivoAreElementsEqual(void* a, void* b);

// Tests only: releases the shared system-wide element, so a test that
// counts live handles ends where it began.
void MivoResetAccessibilityForTesting();

}  // extern "C"

// A native string copy of text; null when it is not valid UTF-8, as a
// string the platform cannot convert gives none.
char* MivoCFStringToCString(std::string_view text);
