#include "internal/adapter/overlay/darwin/darwin.hpp"

#include <mutex>

#include "internal/adapter/overlay/render/overlayutil/native.hpp"

namespace mivo::overlay::darwin {
namespace {

using render::overlayutil::CallStrings;
using render::overlayutil::Native;

std::vector<MivoOverlayRect> ToRects(const std::vector<geom::Rect>& rects) {
  std::vector<MivoOverlayRect> out;
  out.reserve(rects.size());
  for (const auto& r : rects) out.push_back(render::overlayutil::ToNativeRect(r));
  return out;
}

derrors::Status Wrapped(derrors::Status st, std::string_view phrase) {
  if (st) return st;
  return derrors::Fail(derrors::Wrap(st.error(), derrors::kOverlayFailed, std::string(phrase)));
}

}  // namespace

std::shared_ptr<Manager> Manager::Init(logging::LoggerPtr logger) {
  static std::once_flag once;
  static std::shared_ptr<Manager> instance;
  std::call_once(once, [&] { instance = NewForTesting(std::move(logger)); });
  return instance;
}

std::shared_ptr<Manager> Manager::NewForTesting(logging::LoggerPtr logger) {
  OverlayWindow window = Native().CreateOverlayWindow();
  return std::shared_ptr<Manager>(new Manager(window, std::move(logger)));
}

Manager::Manager(OverlayWindow window, logging::LoggerPtr logger)
    : Base(logger), window_(window), logger_(std::move(logger)) {}

OverlayWindow Manager::WindowPtr() {
  std::shared_lock lock(share_mu_);
  return window_;
}

bool Manager::Headless() { return WindowPtr() == nullptr; }

ports::FeatureCapability Manager::OverlayCapabilities() {
  return {.status = "supported", .detail = "native darwin overlays are available"};
}

derrors::Result<manager::Components> Manager::BuildComponents(const config::Config* config,
                                                              std::shared_ptr<const config::ThemeProvider> theme) {
  OverlayWindow window = WindowPtr();
  auto built = Base::BuildComponents(manager::ComponentSpec{
      .Config = config, .Theme = std::move(theme), .Logger = logger_, .Window = window, .Headless = !window});
  if (!built) return built;
  UseVirtualPointerOverlay(built->VirtualPointer);
  return built;
}

void Manager::UseVirtualPointerOverlay(std::shared_ptr<render::virtualpointer::Overlay> overlay) {
  Base::UseVirtualPointerOverlay(overlay);
  bool hidden;
  {
    std::shared_lock lock(share_mu_);
    hidden = hide_in_screen_share_;
  }
  if (overlay && hidden) overlay->SetSharingType(true);
}

void Manager::Clear() {
  Native().ClearOverlay(WindowPtr());
  if (auto g = GridOverlay()) g->Clear();
  if (auto h = HintOverlay()) h->Clear();
  if (auto m = ModeIndicatorOverlay()) m->Clear();
  if (auto s = StickyModifiersOverlay()) s->Clear();
  if (auto r = RecursiveGridOverlay()) r->Clear();
  if (auto b = BisectOverlay()) b->Clear();
  Native().ClearVim(WindowPtr());
}

void Manager::Hide() {
  Native().HideOverlayWindow(WindowPtr());
  if (auto m = ModeIndicatorOverlay()) m->Hide();
  if (auto s = StickyModifiersOverlay()) s->Hide();
  if (auto r = RecursiveGridOverlay()) r->Hide();
  if (auto b = BisectOverlay()) b->Hide();
}

void Manager::Show() { Native().ShowOverlayWindow(WindowPtr()); }

void Manager::ResizeToActiveScreen() {
  Native().ResizeOverlayToActiveScreen(WindowPtr());
  if (auto m = ModeIndicatorOverlay()) m->ResizeToActiveScreen();
  if (auto s = StickyModifiersOverlay()) s->ResizeToActiveScreen();
}

derrors::Status Manager::DrawBisect(geom::Rect bounds, int depth, const std::string& keys,
                                    const render::recursivegrid::Style& style,
                                    const manager::VirtualPointerState& pointer) {
  auto b = BisectOverlay();
  if (!b) return {};
  return Wrapped(b->DrawRecursiveGrid(bounds, depth, keys, {2, 2}, "", {0, 0}, style, pointer),
                 "failed to draw bisect");
}

derrors::Status Manager::DrawGrid(const grid::GridPtr& grid, const std::string& input,
                                  const render::grid::Style& style) {
  auto g = GridOverlay();
  if (!g) return {};
  return Wrapped(g->DrawGrid(grid, input, style), "failed to draw grid");
}

derrors::Status Manager::DrawHintSearchInput(const std::string& query, int result_count,
                                             const render::hints::SearchInputFrame& frame,
                                             const render::hints::SearchInputStyle& style) {
  auto h = HintOverlay();
  if (!h) return {};
  return Wrapped(h->DrawSearchInput(query, result_count, frame, style), "failed to draw hint search input");
}

derrors::Status Manager::DrawHintsWithStyle(const std::vector<render::hints::Hint>& hints,
                                            const render::hints::StyleMode& style) {
  auto h = HintOverlay();
  if (!h) return {};
  auto st = h->DrawHintsWithStyle(hints, style);
  if (!st && derrors::IsNotSupported(st.error())) return st;
  return Wrapped(std::move(st), "failed to draw hints with style");
}

void Manager::DrawModeIndicator(int x, int y) {
  auto m = ModeIndicatorOverlay();
  if (!m) return;
  const manager::Mode mode = CurrentMode();
  if (mode != manager::kIdle) m->DrawModeIndicator(mode, x, y);
}

void Manager::DrawStickyModifiersIndicator(int x, int y, const std::string& symbols) {
  auto s = StickyModifiersOverlay();
  if (s && CurrentMode() != manager::kIdle) s->Draw(x, y, symbols);
}

void Manager::DrawVirtualPointer(int x, int y, int size, const std::string& fill_color) {
  if (auto v = VirtualPointerOverlay()) v->Draw(x, y, size, fill_color);
}

derrors::Status Manager::DrawRecursiveGrid(geom::Rect bounds, int depth, const std::string& keys,
                                           domain::GridDimensions dims, const std::string& next_keys,
                                           domain::GridDimensions next_dims,
                                           const render::recursivegrid::Style& style,
                                           const manager::VirtualPointerState& pointer) {
  auto r = RecursiveGridOverlay();
  if (!r) return {};
  return Wrapped(r->DrawRecursiveGrid(bounds, depth, keys, dims, next_keys, next_dims, style, pointer),
                 "failed to draw recursive-grid");
}

void Manager::HideHintSearchInput() {
  if (auto h = HintOverlay()) h->HideSearchInput();
}

void Manager::SetHideUnmatched(bool hide) {
  if (auto g = GridOverlay()) g->SetHideUnmatched(hide);
}

void Manager::UpdateGridMatches(const std::string& prefix) {
  if (auto g = GridOverlay()) g->UpdateMatches(prefix);
}

void Manager::ShowSubgrid(const grid::Cell& cell, const render::grid::Style& style,
                          const manager::VirtualPointerState& pointer) {
  auto g = GridOverlay();
  if (!g) return;
  g->ShowSubgrid(cell, style);
  ApplyGridPointer("grid", pointer);
}

void Manager::SetSharingType(bool hidden) {
  std::unique_lock lock(share_mu_);
  hide_in_screen_share_ = hidden;
  Native().SetOverlaySharingType(window_, hidden ? 0 : 1);
  if (auto g = GridOverlay()) g->SetSharingType(hidden);
  if (auto r = RecursiveGridOverlay()) r->SetSharingType(hidden);
  if (auto b = BisectOverlay()) b->SetSharingType(hidden);
  if (auto m = ModeIndicatorOverlay()) m->SetSharingType(hidden);
  if (auto s = StickyModifiersOverlay()) s->SetSharingType(hidden);
  if (auto v = VirtualPointerOverlay()) v->SetSharingType(hidden);
  if (logger_) logger_->Debug("Overlay screen share visibility toggled", logging::Bool("hidden", hidden));
}

void Manager::DrawMouseActionIndicator(geom::Point point, const ports::MouseActionIndicatorStyle& style) {
  bool hidden;
  {
    std::shared_lock lock(share_mu_);
    hidden = hide_in_screen_share_;
  }
  CallStrings strings;
  MouseActionStyleRecord r{};
  r.size = static_cast<int32_t>(style.size);
  r.borderWidth = static_cast<int32_t>(style.border_width);
  r.backgroundColor = strings.Copy(style.background_color);
  r.borderColor = strings.Copy(style.border_color);
  r.shape = strings.Copy(style.shape);
  r.easing = strings.Copy(style.easing);
  r.durationMS = static_cast<int32_t>(style.duration_ms);
  r.startScale = style.start_scale;
  r.endScale = style.end_scale;
  r.startOpacity = style.start_opacity;
  r.endOpacity = style.end_opacity;
  r.hideInScreenShare = style.hide_in_screen_share || hidden ? 1 : 0;
  Native().ShowMouseActionIndicator(point.x, point.y, r);
}

void Manager::Destroy() {
  std::unique_lock lock(share_mu_);
  if (auto h = HintOverlay()) h->Cleanup();
  UseHintOverlay(nullptr);
  if (auto g = GridOverlay()) g->Cleanup();
  UseGridOverlay(nullptr);
  if (auto r = RecursiveGridOverlay()) r->Cleanup();
  UseRecursiveGridOverlay(nullptr);
  if (auto b = BisectOverlay()) b->Cleanup();
  UseBisectOverlay(nullptr);
  if (auto m = ModeIndicatorOverlay()) m->Destroy();
  UseModeIndicatorOverlay(nullptr);
  if (auto s = StickyModifiersOverlay()) s->Destroy();
  UseStickyModifiersOverlay(nullptr);
  // The virtual pointer's window goes as well: nothing draws it after the
  // teardown and its window would otherwise outlive the overlay.
  if (auto v = VirtualPointerOverlay()) v->Destroy();
  Base::UseVirtualPointerOverlay(nullptr);
  OverlayWindow window = std::exchange(window_, nullptr);
  if (window) Native().DestroyOverlayWindow(window);
}

derrors::Status Manager::DrawVim(const manager::VimScene& scene, const manager::VimStyle& style) {
  OverlayWindow window = WindowPtr();
  if (!window) return derrors::Fail(derrors::New(derrors::kNotSupported, "vim overlay has no window"));
  CallStrings strings;
  const std::vector<MivoOverlayRect> selection = ToRects(scene.Selection);
  const std::vector<MivoOverlayRect> matches = ToRects(scene.Matches);
  std::vector<const char*> labels;
  std::vector<MivoOverlayRect> label_bounds;
  for (const auto& l : scene.Labels) {
    labels.push_back(strings.Copy(l.Text));
    label_bounds.push_back(render::overlayutil::ToNativeRect(l.Bounds));
  }
  VimSceneRecord r{};
  r.region = render::overlayutil::ToNativeRect(scene.Region);
  r.cursor = render::overlayutil::ToNativeRect(scene.Cursor);
  r.pending = scene.Pending ? 1 : 0;
  r.selection = selection.empty() ? nullptr : selection.data();
  r.selectionCount = static_cast<int32_t>(selection.size());
  r.matches = matches.empty() ? nullptr : matches.data();
  r.matchCount = static_cast<int32_t>(matches.size());
  r.currentMatch = scene.Current;
  r.container = render::overlayutil::ToNativeRect(scene.Container);
  r.block = render::overlayutil::ToNativeRect(scene.Block);
  r.mode = strings.Copy(scene.Mode);
  r.modeKind = scene.ModeKind;
  r.status = strings.Copy(scene.Status);
  r.statusRight = strings.Copy(scene.StatusRight);
  r.statusTyped = scene.StatusTyped ? 1 : 0;
  r.lensBefore = strings.Copy(scene.Lens[0]);
  r.lensAt = strings.Copy(scene.Lens[1]);
  r.lensAfter = strings.Copy(scene.Lens[2]);
  r.labels = labels.empty() ? nullptr : labels.data();
  r.labelBounds = label_bounds.empty() ? nullptr : label_bounds.data();
  r.labelCount = static_cast<int32_t>(labels.size());
  r.notice = strings.Copy(scene.Notice);
  VimStyleRecord s{};
  s.fontSize = style.FontSize;
  s.fontFamily = strings.Copy(style.FontFamily);
  s.cursorColor = strings.Copy(style.CursorColor);
  s.selectionColor = strings.Copy(style.SelectionColor);
  s.matchColor = strings.Copy(style.MatchColor);
  s.containerColor = strings.Copy(style.ContainerColor);
  s.statusBackgroundColor = strings.Copy(style.StatusBackgroundColor);
  s.statusTextColor = strings.Copy(style.StatusTextColor);
  s.badgeFontSize = style.Badge.FontSize;
  s.badgeFontFamily = strings.Copy(style.Badge.FontFamily);
  s.badgeBackground = strings.Copy(style.Badge.Background);
  s.badgeText = strings.Copy(style.Badge.Text);
  s.badgeBorder = strings.Copy(style.Badge.Border);
  s.badgeBorderWidth = style.Badge.BorderWidth;
  s.badgePaddingX = style.Badge.PaddingX;
  s.badgePaddingY = style.Badge.PaddingY;
  s.badgeBorderRadius = style.Badge.BorderRadius;
  s.modeColor = strings.Copy(style.ModeColor);
  s.visualModeColor = strings.Copy(style.VisualModeColor);
  s.onModeColor = strings.Copy(style.OnModeColor);
  Native().DrawVim(window, r, s);
  return {};
}

derrors::Status Manager::DrawMonitorSelect(const std::vector<manager::MonitorSelectTarget>& targets,
                                           const manager::MonitorSelectStyle& style) {
  if (targets.empty()) {
    Native().HideMonitorSelectPanels();
    return {};
  }
  CallStrings strings;
  std::vector<MonitorSelectTargetRecord> records;
  records.reserve(targets.size());
  for (const auto& t : targets) {
    const manager::MonitorSelectStyle fitted = style.FittedTo(t, 1);
    records.push_back({t.Bounds.min.x, t.Bounds.min.y, t.Bounds.Dx(), t.Bounds.Dy(), strings.Copy(t.Label),
                       strings.Copy(t.Subtitle), t.Selected ? 1 : 0, t.MatchedPrefixLen, fitted.FontSize,
                       fitted.SubtitleFontSize});
  }
  MonitorSelectStyleRecord s{};
  s.fontSize = style.FontSize;
  s.subtitleFontSize = style.SubtitleFontSize;
  s.fontFamily = strings.CopyOrNull(style.FontFamily);
  s.subtitleFontFamily = strings.CopyOrNull(style.SubtitleFontFamily);
  s.borderRadius = style.BorderRadius;
  s.paddingX = style.PaddingX;
  s.paddingY = style.PaddingY;
  s.borderWidth = style.BorderWidth;
  s.backgroundColor = strings.CopyOrNull(style.BackgroundColor);
  s.textColor = strings.CopyOrNull(style.TextColor);
  s.matchedTextColor = strings.CopyOrNull(style.MatchedTextColor);
  s.borderColor = strings.CopyOrNull(style.BorderColor);
  s.backdropColor = strings.CopyOrNull(style.BackdropColor);
  s.subtitleTextColor = strings.CopyOrNull(style.SubtitleTextColor);
  s.hideInScreenShare = style.HideInScreenShare ? 1 : 0;
  Native().ShowMonitorSelectPanels(records.data(), static_cast<int32_t>(records.size()), s);
  return {};
}

void Manager::HideMonitorSelect() { Native().HideMonitorSelectPanels(); }

}  // namespace mivo::overlay::darwin
