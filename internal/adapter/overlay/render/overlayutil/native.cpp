/*
 * Holds the table of real native functions and an atomic pointer to the table in use. Native()
 * reads that pointer on each call, so an installed table takes effect at the next Native(), while
 * a reference obtained earlier still leads to the old one.
 */
#include "internal/adapter/overlay/render/overlayutil/native.hpp"

#include <atomic>

namespace mivo::render::overlayutil {
namespace {

// Designated initializers must follow the order of the struct's members. An entry left out here
// would be a null function pointer and fail only when called.
constexpr NativeCalls kReal{
    .CreateOverlayWindow = MivoCreateOverlayWindow,
    .DestroyOverlayWindow = MivoDestroyOverlayWindow,
    .ShowOverlayWindow = MivoShowOverlayWindow,
    .HideOverlayWindow = MivoHideOverlayWindow,
    .ClearOverlay = MivoClearOverlay,
    .ResizeOverlayToMainScreen = MivoResizeOverlayToMainScreen,
    .ResizeOverlayToActiveScreen = MivoResizeOverlayToActiveScreen,
    .ResizeOverlayToActiveScreenWithCallback = MivoResizeOverlayToActiveScreenWithCallback,
    .ReplaceOverlayWindow = MivoReplaceOverlayWindow,
    .SetOverlaySharingType = MivoSetOverlaySharingType,
    .DrawHints = MivoDrawHints,
    .DrawIncrementHints = MivoDrawIncrementHints,
    .UpdateHintMatchPrefix = MivoUpdateHintMatchPrefix,
    .DrawHintSearchInput = MivoDrawHintSearchInput,
    .HideHintSearchInput = MivoHideHintSearchInput,
    .DrawGridCells = MivoDrawGridCells,
    .DrawIncrementGrid = MivoDrawIncrementGrid,
    .UpdateGridMatchPrefix = MivoUpdateGridMatchPrefix,
    .AnimateRecursiveGridTransition = MivoAnimateRecursiveGridTransition,
    .SetHideUnmatched = MivoSetHideUnmatched,
    .ShowCursorIndicator = MivoShowCursorIndicator,
    .HideCursorIndicator = MivoHideCursorIndicator,
    .PositionAndDrawVirtualPointer = MivoPositionAndDrawVirtualPointer,
    .PositionAndSizeOverlayToFitHint = MivoPositionAndSizeOverlayToFitHint,
    .DrawVim = MivoDrawVim,
    .ClearVim = MivoClearVim,
    .ShowMonitorSelectPanels = MivoShowMonitorSelectPanels,
    .HideMonitorSelectPanels = MivoHideMonitorSelectPanels,
    .ShowMouseActionIndicator = MivoShowMouseActionIndicator,
};

// Starts at the real table, so Native() never returns a null reference.
std::atomic<const NativeCalls*> current{&kReal};

}  // namespace

const NativeCalls& RealNative() { return kReal; }
const NativeCalls& Native() { return *current.load(std::memory_order_acquire); }
void SetNativeForTesting(const NativeCalls* calls) {
  // The release store pairs with the acquire load in Native(): a thread that sees the new pointer
  // also sees the entries written before it was installed.
  current.store(calls ? calls : &kReal, std::memory_order_release);
}

}  // namespace mivo::render::overlayutil
