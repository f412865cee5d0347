// A recording table of native overlay entry points for tests: every call is
// noted with the details a test compares (labels, prefixes, counts and the
// style's fields as text) and, when forwarding, handed on to the real native
// layer (which then needs a stand-in stage). Without forwarding, windows are
// fake handles and resize completions wait for RunCompletions.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/adapter/overlay/render/overlayutil/native.hpp"

namespace mivo::render::nativetest {

struct Call {
  std::string name;  // the entry point without its prefix: "DrawHints"
  OverlayWindow window = nullptr;
  std::string text;                  // a prefix, query or label
  std::vector<std::string> labels;   // of the records, in order
  std::vector<int> matched;          // matched prefix lengths of the records
  std::vector<std::string> places;   // "x,y" or "x,y wxh" of the records
  std::vector<std::string> removed;  // "x,y" or "x,y wxh"
  std::map<std::string, std::string> fields;  // style and scalar arguments
  std::string Field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
};

class Recorder {
 public:
  explicit Recorder(bool forward = false);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<Call> Calls() const;
  // The calls so far, forgetting them.
  std::vector<Call> Take();
  // Names of the calls so far, forgetting them.
  std::vector<std::string> TakeNames();
  std::vector<Call> Named(const std::string& name) const;
  int Count(const std::string& name) const;
  void Clear();
  // Runs the resize completions held back (without forwarding).
  void RunCompletions();
  // The size PositionAndSizeOverlayToFitHint answers without forwarding.
  void SetFitSize(double width, double height);
  // Makes CreateOverlayWindow answer null.
  void FailWindows(bool fail);
  // Runs fn on the caller's thread after each call is noted, outside the
  // recorder's lock, so a test can act while a renderer is inside a native
  // call. Set it before the calls it should see.
  void OnCall(std::function<void(const Call&)> fn);

  // Used by the table's functions.
  static Recorder* current();
  void Add(Call call);
  bool forward() const { return forward_; }
  OverlayWindow NewWindow();
  void HoldCompletion(void (*fn)(void*), void* data);
  std::pair<double, double> fit_size() const;
  bool fail_windows() const;

 private:
  bool forward_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<std::pair<void (*)(void*), void*>> completions_;
  std::uintptr_t next_window_ = 0x1000;
  double fit_w_ = 100, fit_h_ = 20;
  bool fail_windows_ = false;
  std::function<void(const Call&)> on_call_;
};

}  // namespace mivo::render::nativetest
