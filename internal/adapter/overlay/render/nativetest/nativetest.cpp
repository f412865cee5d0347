/*
 * Replaces the native drawing layer in tests with a table of functions that write each call down
 * as text. Creating a Recorder makes it the active one and installs the table; destroying it puts
 * the real layer back. A table function copies its arguments into a Call and passes it to Note,
 * which stores it and says whether to go on to the real function. When calls are not forwarded,
 * the recorder supplies what the native layer would have returned: window handles, a fitted size
 * and completions that wait until a test runs them.
 */
#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

#include <atomic>
#include <cstdio>
#include <utility>

namespace mivo::render::nativetest {
namespace {

using overlayutil::RealNative;

// The table holds plain functions without a context argument, so they find their recorder here.
// Only one may exist at a time: a second would take over the pointer, and its destructor would
// clear it for both.
std::atomic<Recorder*> active{nullptr};

// Prints whole numbers without decimals, so 10.0 becomes "10" and 0.5 stays "0.5". %g keeps six
// significant digits, so 1234567 would read "1.23457e+06".
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// A null pointer gets a visible text, which keeps it apart from an empty string; std::string must
// not be built from null.
std::string Str(const char* s) { return s ? std::string(s) : std::string("<null>"); }
std::string Point(MivoOverlayPoint p) { return Num(p.x) + "," + Num(p.y); }
// Origin and size in one text, such as "10,20 30x40".
std::string Rect(MivoOverlayRect r) {
  return Point(r.origin) + " " + Num(r.size.width) + "x" + Num(r.size.height);
}

// Fills in what every call has; the callers add labels, fields or text before noting it.
Call Named(const char* name, OverlayWindow window) {
  Call c;
  c.name = name;
  c.window = window;
  return c;
}

// The strings are copied because the record's pointers may be freed once the native call returns.
// The keys are the record's field names, and flags appear as "0" or "1".
void AddHintStyle(Call& c, const HintStyleRecord& s) {
  c.fields["fontSize"] = Num(s.fontSize);
  c.fields["fontFamily"] = Str(s.fontFamily);
  c.fields["backgroundColor"] = Str(s.backgroundColor);
  c.fields["textColor"] = Str(s.textColor);
  c.fields["matchedTextColor"] = Str(s.matchedTextColor);
  c.fields["borderColor"] = Str(s.borderColor);
  c.fields["borderRadius"] = Num(s.borderRadius);
  c.fields["borderWidth"] = Num(s.borderWidth);
  c.fields["paddingX"] = Num(s.paddingX);
  c.fields["paddingY"] = Num(s.paddingY);
  c.fields["showArrow"] = Num(s.showArrow);
  c.fields["placement"] = Num(s.placement);
  c.fields["forceFlush"] = Num(s.forceFlush);
  c.fields["boundaryHighlightEnabled"] = Num(s.boundaryHighlightEnabled);
  c.fields["boundaryBackgroundColor"] = Str(s.boundaryBackgroundColor);
  c.fields["boundaryBorderColor"] = Str(s.boundaryBorderColor);
}

// Labels, matched lengths and places are filled in step, so one index describes one hint in all
// three. A null array adds nothing, whatever the count says.
void AddHints(Call& c, const HintRecord* hints, int32_t count) {
  for (int32_t i = 0; hints && i < count; ++i) {
    c.labels.push_back(Str(hints[i].label));
    c.matched.push_back(hints[i].matchedPrefixLength);
    c.places.push_back(Point(hints[i].position) + " " + Num(hints[i].size.width) + "x" +
                       Num(hints[i].size.height));
  }
}

// Some keys are the same as in AddHintStyle, but no call carries both styles, so nothing is
// overwritten.
void AddGridStyle(Call& c, const GridStyleRecord& s) {
  c.fields["fontSize"] = Num(s.fontSize);
  c.fields["fontFamily"] = Str(s.fontFamily);
  c.fields["backgroundColor"] = Str(s.backgroundColor);
  c.fields["labelBackgroundColor"] = Str(s.labelBackgroundColor);
  c.fields["textColor"] = Str(s.textColor);
  c.fields["matchedTextColor"] = Str(s.matchedTextColor);
  c.fields["matchedBackgroundColor"] = Str(s.matchedBackgroundColor);
  c.fields["matchedBorderColor"] = Str(s.matchedBorderColor);
  c.fields["borderColor"] = Str(s.borderColor);
  c.fields["borderWidth"] = Num(s.borderWidth);
  c.fields["drawLabelBackground"] = Num(s.drawLabelBackground);
  c.fields["hideLabel"] = Num(s.hideLabel);
  c.fields["transitionFontSize"] = Num(s.transitionFontSize);
  c.fields["transitionHideLabel"] = Num(s.transitionHideLabel);
  c.fields["subKeyGridCols"] = Num(s.subKeyGridCols);
  c.fields["subKeyGridRows"] = Num(s.subKeyGridRows);
  c.fields["drawSubKeyPreview"] = Num(s.drawSubKeyPreview);
  c.fields["subKeyFontSize"] = Num(s.subKeyFontSize);
  c.fields["subKeyKeys"] = Str(s.subKeyKeys);
}

void AddCells(Call& c, const GridCellRecord* cells, int32_t count) {
  for (int32_t i = 0; cells && i < count; ++i) {
    c.labels.push_back(Str(cells[i].label));
    // An unmatched cell is noted as -1, which keeps it apart from a matched cell whose prefix
    // length is 0.
    c.matched.push_back(cells[i].isMatched ? cells[i].matchedPrefixLength : -1);
    c.places.push_back(Rect(cells[i].bounds) + (cells[i].isSubgrid ? " sub" : ""));
  }
}

void AddCursorStyle(Call& c, const CursorIndicatorStyleRecord& s) {
  c.fields["radius"] = Num(s.radius);
  c.fields["fillColor"] = Str(s.fillColor);
  c.fields["labelChar"] = Str(s.labelChar);
  c.fields["fontFamily"] = Str(s.fontFamily);
  c.fields["fontSize"] = Num(s.fontSize);
  c.fields["textColor"] = Str(s.textColor);
}

// Notes the call; true when it should go on to the real entry point.
bool Note(Call c) {
  // With no recorder active the call is not noted and goes to the real layer. The forward flag is
  // read after Add, so a hook has already run by then.
  Recorder* r = Recorder::current();
  if (!r) return true;
  r->Add(std::move(c));
  return r->forward();
}

OverlayWindow Create() {
  Recorder* r = Recorder::current();
  // The failed attempt is still noted, with a null window, so a test can see that creation was
  // tried.
  if (r && r->fail_windows()) {
    Note(Named("CreateOverlayWindow", nullptr));
    return nullptr;
  }
  // Uses the real layer when forwarding or when no recorder is active, and a made-up handle
  // otherwise. The choice is made before Note because the noted call has to carry the new handle,
  // and so Note's answer is ignored here.
  OverlayWindow w = (r && r->forward()) || !r ? RealNative().CreateOverlayWindow() : r->NewWindow();
  Note(Named("CreateOverlayWindow", w));
  return w;
}

// For calls that take nothing but a window. The one name serves as the function, the recorded text
// and the member of the real table, so the three cannot drift apart.
#define MIVO_SIMPLE(Name)                                         \
  void Name(OverlayWindow w) {                                    \
    if (Note(Named(#Name, w))) RealNative().Name(w);              \
  }
MIVO_SIMPLE(DestroyOverlayWindow)
MIVO_SIMPLE(ShowOverlayWindow)
MIVO_SIMPLE(HideOverlayWindow)
MIVO_SIMPLE(ClearOverlay)
MIVO_SIMPLE(ResizeOverlayToMainScreen)
MIVO_SIMPLE(ResizeOverlayToActiveScreen)
MIVO_SIMPLE(HideHintSearchInput)
MIVO_SIMPLE(HideCursorIndicator)
MIVO_SIMPLE(ClearVim)
#undef MIVO_SIMPLE

void ResizeWithCallback(OverlayWindow w, void (*fn)(void*), void* data) {
  // The completion has to run later in either case: the real layer gets it when forwarding,
  // otherwise it is held until RunCompletions.
  if (Note(Named("ResizeOverlayToActiveScreenWithCallback", w))) {
    RealNative().ResizeOverlayToActiveScreenWithCallback(w, fn, data);
  } else {
    // Note returns false only when a recorder was active, which is why the pointer is used
    // unchecked. The recorder must stay alive during the call.
    Recorder::current()->HoldCompletion(fn, data);
  }
}

void Replace(OverlayWindow* w) {
  // Notes the handle as it was before the call, since the real function may write a new one
  // through the pointer. Without forwarding the caller's handle stays unchanged.
  if (Note(Named("ReplaceOverlayWindow", w ? *w : nullptr))) RealNative().ReplaceOverlayWindow(w);
}

void Sharing(OverlayWindow w, int32_t type) {
  Call c = Named("SetOverlaySharingType", w);
  c.fields["type"] = Num(type);
  if (Note(std::move(c))) RealNative().SetOverlaySharingType(w, type);
}

// The hints are turned into text before the real call, so the note does not depend on the caller's
// array afterwards.
void DrawHints(OverlayWindow w, const HintRecord* hints, int32_t count, HintStyleRecord style) {
  Call c = Named("DrawHints", w);
  AddHints(c, hints, count);
  AddHintStyle(c, style);
  if (Note(std::move(c))) RealNative().DrawHints(w, hints, count, style);
}

void DrawIncrementHints(OverlayWindow w, const HintRecord* add, int32_t add_count, const MivoOverlayPoint* remove,
                        int32_t remove_count, HintStyleRecord style) {
  Call c = Named("DrawIncrementHints", w);
  AddHints(c, add, add_count);
  // Hints are removed by position alone, so an entry reads like "300,50".
  for (int32_t i = 0; remove && i < remove_count; ++i) c.removed.push_back(Point(remove[i]));
  AddHintStyle(c, style);
  if (Note(std::move(c))) RealNative().DrawIncrementHints(w, add, add_count, remove, remove_count, style);
}

void UpdateHintMatchPrefix(OverlayWindow w, const char* prefix) {
  Call c = Named("UpdateHintMatchPrefix", w);
  c.text = Str(prefix);
  if (Note(std::move(c))) RealNative().UpdateHintMatchPrefix(w, prefix);
}

void DrawHintSearchInput(OverlayWindow w, SearchInputRecord input, SearchInputStyleRecord style) {
  Call c = Named("DrawHintSearchInput", w);
  // The query goes into text, where the prefix updates also put their string; the rest of the box
  // goes into named fields.
  c.text = Str(input.query);
  c.fields["resultCount"] = Num(input.resultCount);
  c.fields["position"] = Point(input.position);
  c.fields["width"] = Num(input.width);
  c.fields["fontSize"] = Num(style.fontSize);
  c.fields["fontFamily"] = Str(style.fontFamily);
  c.fields["backgroundColor"] = Str(style.backgroundColor);
  c.fields["textColor"] = Str(style.textColor);
  c.fields["borderColor"] = Str(style.borderColor);
  if (Note(std::move(c))) RealNative().DrawHintSearchInput(w, input, style);
}

void DrawGridCells(OverlayWindow w, const GridCellRecord* cells, int32_t count, GridStyleRecord style) {
  Call c = Named("DrawGridCells", w);
  AddCells(c, cells, count);
  AddGridStyle(c, style);
  if (Note(std::move(c))) RealNative().DrawGridCells(w, cells, count, style);
}

void DrawIncrementGrid(OverlayWindow w, const GridCellRecord* add, int32_t add_count, const MivoOverlayRect* remove,
                       int32_t remove_count, GridStyleRecord style) {
  Call c = Named("DrawIncrementGrid", w);
  AddCells(c, add, add_count);
  // Cells are removed by their whole bounds, so these entries have a size as well, unlike those of
  // DrawIncrementHints.
  for (int32_t i = 0; remove && i < remove_count; ++i) c.removed.push_back(Rect(remove[i]));
  AddGridStyle(c, style);
  if (Note(std::move(c))) RealNative().DrawIncrementGrid(w, add, add_count, remove, remove_count, style);
}

void UpdateGridMatchPrefix(OverlayWindow w, const char* prefix) {
  Call c = Named("UpdateGridMatchPrefix", w);
  c.text = Str(prefix);
  if (Note(std::move(c))) RealNative().UpdateGridMatchPrefix(w, prefix);
}

void Animate(OverlayWindow w, const GridCellRecord* cells, int32_t count, GridStyleRecord style, double duration) {
  Call c = Named("AnimateRecursiveGridTransition", w);
  AddCells(c, cells, count);
  AddGridStyle(c, style);
  // Added to the fields of the grid style, none of which is called duration.
  c.fields["duration"] = Num(duration);
  if (Note(std::move(c))) RealNative().AnimateRecursiveGridTransition(w, cells, count, style, duration);
}

void SetHideUnmatched(OverlayWindow w, int32_t hide) {
  Call c = Named("SetHideUnmatched", w);
  c.fields["hide"] = Num(hide);
  if (Note(std::move(c))) RealNative().SetHideUnmatched(w, hide);
}

void ShowCursor(OverlayWindow w, double x, double y, CursorIndicatorStyleRecord style) {
  Call c = Named("ShowCursorIndicator", w);
  // Written in the same form as Point, so tests can compare it the same way.
  c.fields["point"] = Num(x) + "," + Num(y);
  AddCursorStyle(c, style);
  if (Note(std::move(c))) RealNative().ShowCursorIndicator(w, x, y, style);
}

void DrawVirtualPointer(OverlayWindow w, double x, double y, CursorIndicatorStyleRecord style) {
  Call c = Named("PositionAndDrawVirtualPointer", w);
  c.fields["point"] = Num(x) + "," + Num(y);
  AddCursorStyle(c, style);
  if (Note(std::move(c))) RealNative().PositionAndDrawVirtualPointer(w, x, y, style);
}

// The only recorded call that answers through output pointers, so it has to fill them itself when
// the real function is not run.
void FitHint(OverlayWindow w, double x, double y, const char* label, HintStyleRecord style, double* width,
             double* height) {
  Call c = Named("PositionAndSizeOverlayToFitHint", w);
  c.fields["point"] = Num(x) + "," + Num(y);
  c.text = Str(label);
  AddHintStyle(c, style);
  if (Note(std::move(c))) {
    RealNative().PositionAndSizeOverlayToFitHint(w, x, y, label, style, width, height);
    return;
  }
  // Gives back the size set with SetFitSize. Each pointer is checked separately, so a caller may
  // ask for only one of the two.
  auto [fw, fh] = Recorder::current()->fit_size();
  if (width) *width = fw;
  if (height) *height = fh;
}

void DrawVim(OverlayWindow w, VimSceneRecord scene, VimStyleRecord style) {
  Call c = Named("DrawVim", w);
  c.text = Str(scene.mode);
  c.fields["region"] = Rect(scene.region);
  c.fields["cursor"] = Rect(scene.cursor);
  c.fields["status"] = Str(scene.status);
  c.fields["modeKind"] = Num(scene.modeKind);
  // The three parts are joined with bars, so "ab", "c" and "de" read "ab|c|de" and an empty part
  // still shows its place.
  c.fields["lens"] = Str(scene.lensBefore) + "|" + Str(scene.lensAt) + "|" + Str(scene.lensAfter);
  c.fields["fontSize"] = Num(style.fontSize);
  c.fields["badgePaddingX"] = Num(style.badgePaddingX);
  // labels and labelBounds are read with the same index, so both must hold labelCount entries.
  // There is no null check here, so a null array needs a count of zero.
  for (int32_t i = 0; i < scene.labelCount; ++i) {
    c.labels.push_back(Str(scene.labels[i]));
    c.places.push_back(Rect(scene.labelBounds[i]));
  }
  // A Call has no list for matches, so their rectangles go into removed; for DrawVim that list
  // does not mean anything was taken away.
  for (int32_t i = 0; i < scene.matchCount; ++i) c.removed.push_back(Rect(scene.matches[i]));
  if (Note(std::move(c))) RealNative().DrawVim(w, scene, style);
}

// The panels belong to no overlay window, so the call is noted with a null one. Each target gives
// one label of the form label/subtitle and one place with its position, its size and both font
// sizes.
void ShowMonitorPanels(const MonitorSelectTargetRecord* targets, int32_t count, MonitorSelectStyleRecord style) {
  Call c = Named("ShowMonitorSelectPanels", nullptr);
  for (int32_t i = 0; targets && i < count; ++i) {
    c.labels.push_back(Str(targets[i].label) + "/" + Str(targets[i].subtitle));
    c.places.push_back(std::to_string(targets[i].x) + "," + std::to_string(targets[i].y) + " " +
                       std::to_string(targets[i].width) + "x" + std::to_string(targets[i].height) + " " +
                       std::to_string(targets[i].fontSize) + "/" + std::to_string(targets[i].subtitleFontSize));
  }
  c.fields["fontSize"] = Num(style.fontSize);
  c.fields["subtitleFontSize"] = Num(style.subtitleFontSize);
  c.fields["paddingX"] = Num(style.paddingX);
  c.fields["backdropColor"] = Str(style.backdropColor);
  c.fields["hideInScreenShare"] = Num(style.hideInScreenShare);
  if (Note(std::move(c))) RealNative().ShowMonitorSelectPanels(targets, count, style);
}

void HideMonitorPanels() {
  if (Note(Named("HideMonitorSelectPanels", nullptr))) RealNative().HideMonitorSelectPanels();
}

void ShowMouseAction(double x, double y, MouseActionStyleRecord style) {
  Call c = Named("ShowMouseActionIndicator", nullptr);
  c.fields["point"] = Num(x) + "," + Num(y);
  c.fields["size"] = Num(style.size);
  c.fields["shape"] = Str(style.shape);
  c.fields["easing"] = Str(style.easing);
  c.fields["hideInScreenShare"] = Num(style.hideInScreenShare);
  if (Note(std::move(c))) RealNative().ShowMouseActionIndicator(x, y, style);
}

// Designated initialisers must follow the order in which NativeCalls declares its members, so a
// new entry has to go in its matching place.
constexpr overlayutil::NativeCalls kRecording{
    .CreateOverlayWindow = Create,
    .DestroyOverlayWindow = DestroyOverlayWindow,
    .ShowOverlayWindow = ShowOverlayWindow,
    .HideOverlayWindow = HideOverlayWindow,
    .ClearOverlay = ClearOverlay,
    .ResizeOverlayToMainScreen = ResizeOverlayToMainScreen,
    .ResizeOverlayToActiveScreen = ResizeOverlayToActiveScreen,
    .ResizeOverlayToActiveScreenWithCallback = ResizeWithCallback,
    .ReplaceOverlayWindow = Replace,
    .SetOverlaySharingType = Sharing,
    .DrawHints = DrawHints,
    .DrawIncrementHints = DrawIncrementHints,
    .UpdateHintMatchPrefix = UpdateHintMatchPrefix,
    .DrawHintSearchInput = DrawHintSearchInput,
    .HideHintSearchInput = HideHintSearchInput,
    .DrawGridCells = DrawGridCells,
    .DrawIncrementGrid = DrawIncrementGrid,
    .UpdateGridMatchPrefix = UpdateGridMatchPrefix,
    .AnimateRecursiveGridTransition = Animate,
    .SetHideUnmatched = SetHideUnmatched,
    .ShowCursorIndicator = ShowCursor,
    .HideCursorIndicator = HideCursorIndicator,
    .PositionAndDrawVirtualPointer = DrawVirtualPointer,
    .PositionAndSizeOverlayToFitHint = FitHint,
    .DrawVim = DrawVim,
    .ClearVim = ClearVim,
    .ShowMonitorSelectPanels = ShowMonitorPanels,
    .HideMonitorSelectPanels = HideMonitorPanels,
    .ShowMouseActionIndicator = ShowMouseAction,
};

}  // namespace

// The recorder is made active before the table is installed, so the first call through the table
// already finds it.
Recorder::Recorder(bool forward) : forward_(forward) {
  active.store(this);
  overlayutil::SetNativeForTesting(&kRecording);
}

// Undoes the constructor in reverse: the real table comes back first, then the pointer is cleared,
// so new calls no longer arrive through the table when the recorder goes.
Recorder::~Recorder() {
  overlayutil::SetNativeForTesting(nullptr);
  active.store(nullptr);
  // Completions that never ran still own their data. It is released with free, so callers must
  // have allocated it with malloc or a relative of it.
  for (auto& [fn, data] : completions_) std::free(data);
}

Recorder* Recorder::current() { return active.load(); }

void Recorder::Add(Call call) {
  // The hook is copied under the lock and run after it is released, because a hook that calls
  // Calls or Take locks mu_ again.
  std::function<void(const Call&)> on_call;
  {
    std::scoped_lock lock(mu_);
    on_call = on_call_;
    // Stores a copy, since the hook below still needs the call.
    calls_.push_back(call);
  }
  if (on_call) on_call(call);
}

// Replaces the earlier hook; an empty function turns it off. An Add already under way may still
// run the copy it took.
void Recorder::OnCall(std::function<void(const Call&)> fn) {
  std::scoped_lock lock(mu_);
  on_call_ = std::move(fn);
}

// Returns a copy, so the caller can go through it while further calls are being noted.
std::vector<Call> Recorder::Calls() const {
  std::scoped_lock lock(mu_);
  return calls_;
}

std::vector<Call> Recorder::Take() {
  std::scoped_lock lock(mu_);
  // Reading and emptying happen under one lock, so a call noted by another thread lands either in
  // this result or in the next.
  return std::exchange(calls_, {});
}

// Empties the list as Take does, so the full calls cannot be looked at afterwards.
std::vector<std::string> Recorder::TakeNames() {
  std::vector<std::string> out;
  for (auto& c : Take()) out.push_back(c.name);
  return out;
}

// Works on a copy and leaves the list as it is, in the order of the calls. With no match the
// result is empty, so back() on it needs a call to have been made.
std::vector<Call> Recorder::Named(const std::string& name) const {
  std::vector<Call> out;
  for (auto& c : Calls()) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

int Recorder::Count(const std::string& name) const { return static_cast<int>(Named(name).size()); }

// Drops only the noted calls. The hook, held completions, fitted size and window counter stay.
void Recorder::Clear() { Take(); }

void Recorder::RunCompletions() {
  std::vector<std::pair<void (*)(void*), void*>> held;
  {
    std::scoped_lock lock(mu_);
    // The list is taken out under the lock and run without it. A completion that starts another
    // resize can then be held again, and it waits for the next RunCompletions.
    held.swap(completions_);
  }
  // Each function now answers for its data; the destructor no longer sees it.
  for (auto& [fn, data] : held) fn(data);
}

void Recorder::SetFitSize(double width, double height) {
  // Both values change under one lock, so fit_size never returns a width from one setting with a
  // height from another.
  std::scoped_lock lock(mu_);
  fit_w_ = width;
  fit_h_ = height;
}

// Stays in force until it is called with false; windows made earlier are not affected.
void Recorder::FailWindows(bool fail) {
  std::scoped_lock lock(mu_);
  fail_windows_ = fail;
}

// Steps by 0x10 each time, so every handle differs from the ones before it. They point to nothing
// and serve only for comparison.
OverlayWindow Recorder::NewWindow() {
  std::scoped_lock lock(mu_);
  next_window_ += 0x10;
  return reinterpret_cast<OverlayWindow>(next_window_);
}

// Takes over the data until RunCompletions passes it on or the destructor frees it.
void Recorder::HoldCompletion(void (*fn)(void*), void* data) {
  std::scoped_lock lock(mu_);
  completions_.emplace_back(fn, data);
}

std::pair<double, double> Recorder::fit_size() const {
  std::scoped_lock lock(mu_);
  return {fit_w_, fit_h_};
}

bool Recorder::fail_windows() const {
  std::scoped_lock lock(mu_);
  return fail_windows_;
}

}  // namespace mivo::render::nativetest
