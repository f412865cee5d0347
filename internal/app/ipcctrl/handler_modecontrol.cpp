/*
 * Lets the IPC controller drive the mode handler through the ModeControl interface. Calls pass
 * straight to the shared handler, and only the types change on the way: requests are rebuilt as
 * the handler's structs, and its results are repacked into the controller's. No state is kept here
 * besides the handler pointer, so refusals, errors and mode changes all come from the handler.
 */
#include "internal/app/ipcctrl/handler_modecontrol.hpp"

#include "internal/app/modes/handler.hpp"

namespace mivo::ipcctrl {
namespace {

// Adds no locking or checks of its own, so whatever calling rules the handler has also hold for
// callers of this class. The handler passed in must not be null, since the methods dereference it
// without a test.
class Adapter final : public ModeControl {
 public:
  explicit Adapter(std::shared_ptr<modes::Handler> handler) : h_(std::move(handler)) {}

  Activation ActivateEnabledMode(const modecmd::Activation& activation) override {
    const modes::ActivationResult result = h_->ActivateEnabledMode(activation);
    // Filled by position: the activated flag first, then the refusal. The result type is the
    // controller's Activation, not the modecmd::Activation taken as the request.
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
  derrors::Status MoveMonitor(const ctx::Context& c, int direction) override { return h_->MoveMonitor(c, direction); }
  derrors::Status MoveMonitorByName(const ctx::Context& c, const std::string& name) override {
    return h_->MoveMonitorByName(c, name);
  }

  void HandleFedKeyPress(const std::string& key) override { h_->HandleFedKeyPress(key); }
  void ResetCurrentMode() override { h_->ResetCurrentMode(); }
  void BackspaceCurrentMode() override { h_->BackspaceCurrentMode(); }
  void BisectCurrentMode(bisect::Cut cut, int count) override { h_->BisectCurrentMode(cut, count); }
  void MoveCellCurrentMode(domain::Direction direction, int count) override {
    h_->MoveCellCurrentMode(direction, count);
  }
  derrors::Status CycleHint(const ctx::Context& c, bool backward, bool run_action) override {
    return h_->CycleHint(c, backward, run_action);
  }
  derrors::Status RefreshHints() override { return h_->RefreshHints(); }
  derrors::Status StartHintSearch(bool confirm_on_label) override { return h_->StartHintSearch(confirm_on_label); }
  SessionResult SessionAction(const ctx::Context& c) override {
    // Held in a local, non-const value so that the text and the error can be moved out instead of
    // copied.
    modes::SessionActionResult r = h_->SessionAction(c);
    return {std::move(r.text), r.copy, std::move(r.error)};
  }
  derrors::Result<std::string> HintTextToCopy(const ctx::Context& c) override { return h_->HintTextToCopy(c); }
  derrors::Result<ProbeAnswer> ProbeHints(const ctx::Context& c, const ProbeRequest& r) override {
    // The request names differ: the controller's text becomes text_terms here. Designated
    // initializers must follow the order in which HintRequest declares its members, so a new field
    // has to go in its declared place.
    auto probed = h_->ProbeHints(c, services::HintRequest{
                                        .roles = r.roles,
                                        .text_terms = r.text,
                                        .strategy = r.strategy,
                                        .capture_scope = r.capture_scope,
                                        .label_direction = r.label_direction,
                                        .split_word = r.split_word,
                                    });
    // The error is passed on unchanged, so its code still reaches the controller. The hints may be
    // read only after this test.
    if (!probed) return derrors::Fail(probed.error());
    return ProbeAnswer{std::move(probed->hints), probed->timed_out_ms};
  }
  derrors::Result<element::Target> Snap(const ctx::Context& c, const SnapOptions& o) override {
    // A field added to the controller's SnapOptions has no effect until it is also copied here;
    // one left out keeps the default of the handler's struct.
    return h_->Snap(c, modes::SnapOptions{.strategy = o.strategy,
                                          .roles = o.roles,
                                          .text = o.text,
                                          .direction = o.direction,
                                          .directed = o.directed,
                                          .bare = o.bare});
  }

 private:
  // Keeps the supported flag next to the value, because a plain false could mean either "not
  // following" or "cannot follow". The status reply relies on this to leave the setting out when
  // it is unsupported.
  static FollowSetting Follow(modes::CursorFollow f) { return {f.following, f.supported}; }

  // Shared ownership keeps the handler alive for as long as the controller holds this adapter.
  std::shared_ptr<modes::Handler> h_;
};

}  // namespace

// The adapter's type stays private to this source, so callers can depend on nothing but
// ModeControl.
std::shared_ptr<ModeControl> HandlerModeControl(std::shared_ptr<modes::Handler> handler) {
  return std::make_shared<Adapter>(std::move(handler));
}

}  // namespace mivo::ipcctrl
