// The mode event tap as the application sees it: a key handler given at
// creation receives every key string the tap produces (see
// internal/adapter/eventtap/darwin/eventtap_native.hpp for the strings), in
// order, on one dispatcher thread; the rest of the interface switches and
// configures the tap. Implementations are safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mivo::eventtap::tap {

using Callback = std::function<void(const std::string& key)>;
using PassthroughCallback = std::function<void()>;

class Tap {
 public:
  virtual ~Tap() = default;
  // Stops the tap: strings already queued are still handed over before it
  // returns; later ones are dropped. Once done, every other call is inert.
  virtual void Destroy() = 0;
  virtual void Disable() = 0;
  virtual void Enable() = 0;
  virtual void PostModifierEvent(const std::string& modifier, bool down) = 0;
  virtual void SetHotkeys(const std::vector<std::string>& keys) = 0;
  virtual void SetInterceptedModifierKeys(const std::vector<std::string>& keys) = 0;
  // False when no input source matched a non-empty layout name.
  virtual bool SetKeyboardLayout(const std::string& layout_id) = 0;
  virtual void SetModifierPassthrough(bool enabled, const std::vector<std::string>& keys) = 0;
  // Runs, on the dispatcher thread in key order, whenever a modifier chord
  // passes through to the application; none stops the notices.
  virtual void SetPassthroughCallback(PassthroughCallback callback) = 0;
  virtual void SetStickyModifierToggle(bool enabled) = 0;
};

}  // namespace mivo::eventtap::tap
