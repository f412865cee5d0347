#include "internal/app/ipcctrl/handler_modecontrol.hpp"

#include "internal/app/modes/handler.hpp"

namespace mivo::ipcctrl {
namespace {

derrors::Error Unavailable(std::string_view what) {
  return derrors::Newf(derrors::kNotSupported, "%s is not available in this build", what);
}

class Adapter final : public ModeControl {
 public:
  explicit Adapter(std::shared_ptr<modes::Handler> handler) : h_(std::move(handler)) {}

  Activation ActivateEnabledMode(const modecmd::Activation& activation) override {
    const modes::ActivationResult result = h_->ActivateEnabledMode(activation);
    return {result.activated, result.refusal};
  }
  bool DeclaresMode(std::string_view name) override { return h_->DeclaresMode(name); }
  void ExitMode() override { h_->ExitMode(); }

  std::optional<geom::Point> CurrentSelectionPoint() override { return h_->CurrentSelectionPoint(); }
  void ClearCurrentSelectionPoint() override { h_->ClearCurrentSelectionPoint(); }
  FollowSetting CursorFollowSelection() override { return Follow(h_->CursorFollowSelection()); }
  FollowSetting ToggleCursorFollowSelection() override { return Follow(h_->ToggleCursorFollowSelection()); }
  FollowSetting SetCursorFollowSelection(bool follow) override {
    return Follow(h_->SetCursorFollowSelection(follow));
  }
  action::Modifiers StickyModifiers() override { return h_->StickyModifiers(); }

  bool CursorVisibilitySupported() override { return h_->CursorVisibilitySupported(); }
  void HideSystemCursor() override { h_->HideSystemCursor(); }
  void ShowSystemCursor() override { h_->ShowSystemCursor(); }
  derrors::Status MoveMonitor(const ctx::Context&, int) override { return derrors::Fail(Unavailable("move_monitor")); }
  derrors::Status MoveMonitorByName(const ctx::Context&, const std::string&) override {
    return derrors::Fail(Unavailable("move_monitor"));
  }

  void HandleFedKeyPress(const std::string& key) override { h_->HandleFedKeyPress(key); }
  void ResetCurrentMode() override {}
  void BackspaceCurrentMode() override {}
  void BisectCurrentMode(bisect::Cut, int) override {}
  void MoveCellCurrentMode(domain::Direction, int) override {}
  derrors::Status CycleHint(const ctx::Context&, bool, bool) override {
    return derrors::Fail(Unavailable("cycle_hint"));
  }
  derrors::Status RefreshHints() override { return derrors::Fail(Unavailable("refresh_hints")); }
  derrors::Status StartHintSearch(bool) override { return derrors::Fail(Unavailable("search_hints")); }
  SessionResult SessionAction(const ctx::Context&) override { return {"", false, Unavailable("session_action")}; }
  derrors::Result<std::string> HintTextToCopy(const ctx::Context&) override {
    return derrors::Fail(Unavailable("copy_text"));
  }
  derrors::Result<std::vector<hint::HintPtr>> ProbeHints(const ctx::Context& c, const ProbeRequest& r) override {
    return h_->ProbeHints(c, services::HintRequest{
                                 .roles = r.roles,
                                 .text_terms = r.text,
                                 .strategy = r.strategy,
                                 .capture_scope = r.capture_scope,
                                 .label_direction = r.label_direction,
                                 .split_word = r.split_word,
                             });
  }
  derrors::Result<element::Target> Snap(const ctx::Context&, const SnapOptions&) override {
    return derrors::Fail(Unavailable("snap"));
  }

 private:
  static FollowSetting Follow(modes::CursorFollow f) { return {f.following, f.supported}; }

  std::shared_ptr<modes::Handler> h_;
};

}  // namespace

std::shared_ptr<ModeControl> HandlerModeControl(std::shared_ptr<modes::Handler> handler) {
  return std::make_shared<Adapter>(std::move(handler));
}

}  // namespace mivo::ipcctrl
