// Monitor select: a large label on every display; typing a display's label
// moves the pointer to that display's centre and leaves the mode. Labels
// come from the configured alphabet and go to the displays top to bottom,
// then left to right. The mode only builds the list of targets; the
// overlay draws one panel per display.
//
// The typing session lives in State::monitor_select while the mode runs.
// Every operation of the mode runs with `mu` held; the pointer move after a
// confirmation runs on a task of its own under the monitor-move lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/modes/mode.hpp"
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

// One display offered for selection.
struct MonitorSelectTarget {
  std::string name;
  geom::Rect bounds;  // global display coordinates
  std::string label;  // empty until labelled
};

// Sorts stably in spatial order: higher first, then further left; at the
// same corner the shorter, then the narrower, then by lower-case name.
void SortMonitorsSpatially(std::vector<MonitorSelectTarget>& targets);

// The labels of `count` displays over the alphabet (its characters in their
// order and case, repeats dropped). Up to one label per character the
// labels are the characters themselves. Beyond that no label is a prefix of
// another, so typing any whole label always confirms its display: the last
// characters of the alphabet open two-character (or longer) labels. Empty
// labels for an empty alphabet; with a one-character alphabet only the
// first display can be labelled.
std::vector<std::string> MonitorSelectLabels(std::string_view alphabet, std::size_t count);

// Leading characters of the label matched by the input, ignoring case; 0
// when the input is empty, longer than the label or differs.
int MatchedPrefixLength(std::string_view label, std::string_view input);

// The typing session.
class MonitorSelectSession {
 public:
  // None for fewer than two displays. Sorts and labels the targets.
  static std::optional<MonitorSelectSession> New(std::vector<MonitorSelectTarget> targets,
                                                 std::string_view alphabet);

  // One typed key: the display whose whole label it completed, or none
  // (also for a key of several characters or outside the alphabet).
  std::optional<MonitorSelectTarget> HandleCharacter(std::string_view key);
  void Backspace();
  void Reset();

  const std::vector<MonitorSelectTarget>& Targets() const { return targets_; }
  const std::string& Input() const { return input_; }
  int SelectedIndex() const { return selected_; }
  // The targets as the overlay draws them.
  std::vector<ports::MonitorSelectTarget> Frame() const;

 private:
  std::vector<std::size_t> MatchingIndices(std::string_view text) const;
  bool SupportsCharacter(std::u32string_view ch) const;
  void ReselectAfterInputChange();

  std::u32string characters_;  // lower-cased, for matching
  std::string input_;
  std::vector<MonitorSelectTarget> targets_;
  int selected_ = 0;
};

class MonitorSelectMode : public Mode, public InputEditor, public ThemeRefresher {
 public:
  explicit MonitorSelectMode(State& state) : state_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string& key) override;
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;
  void ResetInput() override;
  void Backspace() override;
  bool RefreshForThemeChange() override;

 private:
  derrors::Result<std::vector<MonitorSelectTarget>> Discover();
  void ReportNotSupported();
  void Redraw();
  void Confirm(const MonitorSelectTarget& target);

  State& state_;
};

}  // namespace mivo::modes
