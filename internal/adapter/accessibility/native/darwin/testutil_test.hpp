// Test support for the element layer: a stage over a desktop that leaves
// the layer's process-wide state as a fresh process has it, element handles
// by desktop-file id, bundles on disk, and settings that count the
// questions they answer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "internal/adapter/accessibility/native/darwin/element.hpp"
#include "internal/adapter/accessibility/native/darwin/missioncontrol_native.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::accessibility::darwin::testutil {

inline macshim::desktop::State ParseState(std::string_view json) {
  auto state = macshim::desktop::ParseDesktop(json, "test desktop");
  EXPECT_TRUE(state.has_value()) << state.error();
  return state ? std::move(*state) : macshim::desktop::State{};
}

class Scene {
 public:
  explicit Scene(std::string_view json) : stage_(ParseState(json)), baseline_(Live()) {}
  explicit Scene(macshim::desktop::State state) : stage_(std::move(state)), baseline_(Live()) {}
  ~Scene() {
    stage_.Settle();
    MivoResetMissionControlDetectionForTesting();
    MivoResetAccessibilityForTesting();
    ResetElementLayerForTesting();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  macshim::shimtest::Stage& stage() { return stage_; }
  macshim::desktop::Desktop& desktop() { return stage_.desktop(); }

  // The element with the desktop file's id (false when there is none).
  static Element Named(std::string_view id) { return Element(macshim::ax::ElementNamed(id)); }
  static void* RefNamed(std::string_view id) { return macshim::ax::ElementNamed(id); }

  // Handles made since the scene began and still alive, the shared
  // system-wide element of the visibility test not counted.
  long LiveHandles() { return Live() - baseline_; }

 private:
  long Live() {
    MivoResetAccessibilityForTesting();
    return stage_.desktop().live_element_handles().load();
  }

  macshim::shimtest::Stage stage_;
  long baseline_;
};

// A bundle folder under the test's temporary directory, removed at the end.
class Bundle {
 public:
  explicit Bundle(std::string name)
      : path_(std::filesystem::path(testing::TempDir()) / "bundles" / std::move(name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "Contents");
  }
  ~Bundle() { std::filesystem::remove_all(path_); }
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // A folder inside the bundle.
  Bundle& Dir(const std::string& relative) {
    std::filesystem::create_directories(path_ / relative);
    return *this;
  }
  // A file inside the bundle, its folders made as needed.
  Bundle& File(const std::string& relative, std::string_view text = "") {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << text;
    return *this;
  }
  // Contents/Info.plist holding the XML dictionary body.
  Bundle& Info(std::string_view dict_body) {
    return File("Contents/Info.plist",
                std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)") +
                    std::string(dict_body) + "</dict></plist>");
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Settings with per-application answers that count how often the visible
// check was asked.
class FakeSettings : public ax::Settings {
 public:
  std::int64_t max_depth = 50;
  bool visible_default = false;
  std::map<std::string, bool, std::less<>> visible;
  std::map<std::string, bool, std::less<>> ignore;
  mutable std::atomic<int> visible_asked{0};

  std::int64_t HintsMaxDepth() const override { return max_depth; }
  bool ShouldEnableVisibleCheckForApp(std::string_view bundle_id) const override {
    ++visible_asked;
    auto it = visible.find(bundle_id);
    return it == visible.end() ? visible_default : it->second;
  }
  bool ShouldIgnoreClickableCheckForApp(std::string_view bundle_id) const override {
    auto it = ignore.find(bundle_id);
    return it != ignore.end() && it->second;
  }
};

inline ax::SettingsSource SourceOf(std::shared_ptr<FakeSettings> settings) {
  return [settings] { return ax::SettingsPtr(settings); };
}

}  // namespace mivo::accessibility::darwin::testutil
