// The accessibility API over the stand-in's desktop: element handles for
// the system-wide element, applications and their elements; attribute,
// multiple-attribute and action reads; actions (recorded in the desktop's
// log); settable attributes; the element at a position; process ids;
// messaging time-outs; and the process's trust with its prompt.
//
// Handles are counted: every handle a call gives out (directly or inside a
// Value) holds one reference that its receiver gives back with Release (a
// Value releases its handles itself). The desktop counts live handles, so a
// test proves that nothing leaked. Calls that reach an application take its
// configured latency on the stand-in's clock and fail with kCannotComplete
// when that exceeds the handle's messaging time-out. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "macshim/desktop/model.hpp"

namespace macshim::ax {

namespace err = desktop::axerr;
using desktop::Point;
using desktop::Rect;
using desktop::Size;

class Element;
using ElementRef = Element*;

ElementRef CreateSystemWide();
// An application element for a process id (made whether or not it runs).
ElementRef CreateApplication(pid_t pid);
// One more reference (null stays null).
ElementRef Retain(ElementRef element);
// Gives one reference back (null does nothing).
void Release(ElementRef element);
bool Equal(ElementRef a, ElementRef b);
// Test-facing: the element of a model node, or of the node with a desktop
// file's "id"; null when there is none.
ElementRef ElementForNode(std::uint64_t node);
ElementRef ElementNamed(std::string_view name);
std::size_t Hash(ElementRef element);

// An owned element reference inside a Value.
class Handle {
 public:
  Handle() = default;
  // Takes over one reference.
  explicit Handle(ElementRef adopted) : ref_(adopted) {}
  Handle(const Handle& other) : ref_(Retain(other.ref_)) {}
  Handle& operator=(const Handle& other);
  Handle(Handle&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept;
  ~Handle() { Release(ref_); }
  ElementRef get() const { return ref_; }
  // A new reference for the caller to release.
  ElementRef Copy() const { return Retain(ref_); }

 private:
  ElementRef ref_ = nullptr;
};

// An error placed among the answers of a multiple-attribute read.
struct ErrorValue {
  int code = 0;
};

struct Value {
  using List = std::vector<Value>;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Point, Size, Rect, Handle, List, ErrorValue> v;

  template <class T>
  const T* As() const {
    return std::get_if<T>(&v);
  }
  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
};

// Each answers an error code (err::kSuccess when it worked).
int CopyAttributeValue(ElementRef element, std::string_view attribute, Value* out);
int CopyMultipleAttributeValues(ElementRef element, const std::vector<std::string>& attributes, bool stop_on_error,
                                std::vector<Value>* out);
int CopyAttributeNames(ElementRef element, std::vector<std::string>* out);
int CopyActionNames(ElementRef element, std::vector<std::string>* out);
int PerformAction(ElementRef element, std::string_view action);
int IsAttributeSettable(ElementRef element, std::string_view attribute, bool* settable);
int SetAttributeValue(ElementRef element, std::string_view attribute, const Value& value);
// The element under a point, asked of the system-wide element or of one
// application (which answers only for its own elements).
int CopyElementAtPosition(ElementRef element, float x, float y, ElementRef* out);
int GetPid(ElementRef element, pid_t* pid);
// Seconds; 0 restores the default (6 s). On the system-wide element it
// sets the default of every handle.
int SetMessagingTimeout(ElementRef element, float seconds);

bool IsProcessTrusted();
// With prompt, the desktop records the prompt and, when it is told to, the
// user grants the permission.
bool IsProcessTrustedWithOptions(bool prompt);

}  // namespace macshim::ax
