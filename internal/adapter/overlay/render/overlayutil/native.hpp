// The native overlay entry points as one table of functions. Every renderer
// and the overlay manager reach the native layer through Native(), so tests
// can put a recording table in front of the real one; the daemon never
// replaces it.
#pragma once

#include <cstdint>

#include "native/overlay/monitor_native.hpp"
#include "native/overlay/mouseaction_native.hpp"
#include "native/overlay/overlay_native.hpp"
#include "native/overlay/vim_native.hpp"

namespace mivo::render::overlayutil {

struct NativeCalls {
  OverlayWindow (*CreateOverlayWindow)();
  void (*DestroyOverlayWindow)(OverlayWindow);
  void (*ShowOverlayWindow)(OverlayWindow);
  void (*HideOverlayWindow)(OverlayWindow);
  void (*ClearOverlay)(OverlayWindow);
  void (*ResizeOverlayToMainScreen)(OverlayWindow);
  void (*ResizeOverlayToActiveScreen)(OverlayWindow);
  void (*ResizeOverlayToActiveScreenWithCallback)(OverlayWindow, void (*)(void*), void*);
  void (*ReplaceOverlayWindow)(OverlayWindow*);
  void (*SetOverlaySharingType)(OverlayWindow, int32_t);

  void (*DrawHints)(OverlayWindow, const HintRecord*, int32_t, HintStyleRecord);
  void (*DrawIncrementHints)(OverlayWindow, const HintRecord*, int32_t, const MivoOverlayPoint*, int32_t,
                             HintStyleRecord);
  void (*UpdateHintMatchPrefix)(OverlayWindow, const char*);
  void (*DrawHintSearchInput)(OverlayWindow, SearchInputRecord, SearchInputStyleRecord);
  void (*HideHintSearchInput)(OverlayWindow);

  void (*DrawGridCells)(OverlayWindow, const GridCellRecord*, int32_t, GridStyleRecord);
  void (*DrawIncrementGrid)(OverlayWindow, const GridCellRecord*, int32_t, const MivoOverlayRect*, int32_t,
                            GridStyleRecord);
  void (*UpdateGridMatchPrefix)(OverlayWindow, const char*);
  void (*AnimateRecursiveGridTransition)(OverlayWindow, const GridCellRecord*, int32_t, GridStyleRecord, double);
  void (*SetHideUnmatched)(OverlayWindow, int32_t);

  void (*ShowCursorIndicator)(OverlayWindow, double, double, CursorIndicatorStyleRecord);
  void (*HideCursorIndicator)(OverlayWindow);
  void (*PositionAndDrawVirtualPointer)(OverlayWindow, double, double, CursorIndicatorStyleRecord);
  void (*PositionAndSizeOverlayToFitHint)(OverlayWindow, double, double, const char*, HintStyleRecord, double*,
                                          double*);

  void (*DrawVim)(OverlayWindow, VimSceneRecord, VimStyleRecord);
  void (*ClearVim)(OverlayWindow);
  void (*ShowMonitorSelectPanels)(const MonitorSelectTargetRecord*, int32_t, MonitorSelectStyleRecord);
  void (*HideMonitorSelectPanels)();
  void (*ShowMouseActionIndicator)(double, double, MouseActionStyleRecord);
};

// The native layer's own entry points.
const NativeCalls& RealNative();
// The table in use: RealNative() unless a test installed another.
const NativeCalls& Native();
// Installs a table (null: the real one). The table must outlive its use.
void SetNativeForTesting(const NativeCalls* calls);

}  // namespace mivo::render::overlayutil
