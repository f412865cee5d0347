// Pictures of the stand-in's screen for people to look at: a PNG of one
// screen with the desktop's windows (light boxes with their title and the
// labelled frames of their elements), the menu bar and the Dock, and over
// them every visible panel of this process with its layer tree as drawn.
// The scene is drawn as a picture (picture.hpp) with the glyphs and positions
// that macshim/coretext lays out, and rasterised by the raster module.
// Meant for eyes, never for exact pixel comparisons.
//
// A scene is taken on the main thread (it reads panels and layers) and is
// then plain data that any thread renders.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "macshim/appkit/panel.hpp"
#include "macshim/desktop/model.hpp"
#include "macshim/desktop/session.hpp"
#include "macshim/snapshot/picture.hpp"

namespace macshim::snapshot {

struct Scene {
  desktop::Rect screen;  // global points
  double scale = 1;      // pixels per point
  bool dark = false;
  struct Box {
    desktop::Rect frame;  // global points
    std::string label;
    int depth = 0;  // 0 a window, 1 and more its elements
  };
  std::vector<Box> boxes;                       // back to front
  std::vector<appkit::PanelSnapshot> panels;    // back to front
};

// Main thread. display_id 0 is the primary screen; a scale of 0 is the
// screen's. An unknown display or a picture larger than 8192 pixels on a
// side is an error.
std::expected<Scene, std::string> TakeScene(std::uint32_t display_id, double scale);

// Any thread. RenderPng runs the raster helper; without it the picture can
// still be drawn, but not encoded.
Picture DrawPicture(const Scene& scene);
std::expected<std::vector<unsigned char>, std::string> RenderPng(const Scene& scene);
int PixelWidth(const Scene& scene);
int PixelHeight(const Scene& scene);

// Any thread: takes the scene on the main thread (waiting at most 5 s of
// real time for it), renders it and writes the file (mode 0600, replacing
// a regular file, never following a link). An empty path writes a new file
// in the temporary directory.
std::expected<desktop::SnapshotReply, std::string> Write(const desktop::SnapshotRequest& request);

// Answers the control socket's "snapshot" request with Write.
void InstallControlRequest();

}  // namespace macshim::snapshot
