/*
 * Takes a picture of the desktop and saves it as a PNG file. Write copies the visible state into a
 * Scene on the main thread, DrawPicture turns that Scene into a list of operations, a separate
 * helper process rasterises the list, and WriteFile stores the bytes. Later steps work from the
 * Scene and do not go back to the desktop. Screen content uses global points with y downwards,
 * while panels, layers and text use y upwards, so the drawing code flips the axis where one meets
 * the other. Errors travel as text in std::expected, and the first one ends the request.
 */
#include "macshim/snapshot/snapshot.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

#include "macshim/desktop/desktop.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::snapshot {
namespace {

using desktop::Point;
using desktop::Rect;
using layers::Color;

constexpr int kMaxSide = 8192;

// --- the scene

std::string NodeLabel(const desktop::Node& n) {
  // The first non-empty string in this order wins; a value of another type is passed over, and the
  // role is the last resort.
  for (const char* key : {"AXTitle", "AXDescription", "AXValue"}) {
    auto it = n.attributes.find(key);
    if (it == n.attributes.end()) continue;
    if (const auto* s = it->second.As<std::string>(); s && !s->empty()) return *s;
  }
  return n.Role();
}

// Adds a node before its children, so children are later drawn over their parent. A node without a
// usable frame adds no box, but its children are still visited. The depth limit ends the recursion
// even if a tree loops back on itself.
void AddTree(const desktop::State& s, std::uint64_t id, int depth, std::vector<Scene::Box>& out) {
  const desktop::Node* n = s.FindNode(id);
  if (!n || depth > 32) return;
  if (auto f = n->Frame(); f && f->width > 0 && f->height > 0) out.push_back({*f, NodeLabel(*n), depth});
  for (std::uint64_t child : n->children) AddTree(s, child, depth + 1, out);
}

}  // namespace

// Collects what is visible on one screen: display id 0 means the first screen, and a scale of 0 or
// less means the screen's own, or 1 if it has none. The desktop's part is gathered within a single
// Read, so windows, menu bar and Dock come from the same state.
std::expected<Scene, std::string> TakeScene(std::uint32_t display_id, double scale) {
  Scene scene;
  const bool found = desktop::Desktop::Current().Read([&](const desktop::State& s) {
    const desktop::Screen* screen = nullptr;
    if (display_id == 0 && !s.screens.empty()) screen = &s.screens.front();
    if (display_id != 0) screen = s.FindScreen(display_id);
    if (!screen) return false;
    scene.screen = screen->frame;
    scene.scale = scale > 0 ? scale : (screen->scale > 0 ? screen->scale : 1);
    scene.dark = s.dark;
    // Windows back to front, each with its elements; then the menu bar and
    // the Dock, which stand above them.
    for (auto it = s.window_order.rbegin(); it != s.window_order.rend(); ++it) {
      const auto w = s.windows.find(*it);
      // Windows owned by this process are skipped here; its visible panels are added below with
      // their layers.
      if (w == s.windows.end() || w->second.owner == s.self_pid || !s.IsShown(w->second)) continue;
      // The depth tells DrawScreen how to draw a box: 0 is a window, -1 the menu bar, and 1 or
      // more an element.
      scene.boxes.push_back({w->second.frame, w->second.title, 0});
      if (w->second.node) {
        const desktop::Node* root = s.FindNode(w->second.node);
        // The root stands for the window, which already has its box, so only the children are
        // added, starting at depth 1.
        for (std::uint64_t child : root ? root->children : std::vector<std::uint64_t>{}) {
          AddTree(s, child, 1, scene.boxes);
        }
      }
    }
    if (const desktop::App* front = s.FindApp(s.frontmost); front && front->menu_bar) {
      scene.boxes.push_back({{screen->frame.x, 0, screen->frame.width, 25}, "", -1});
      const desktop::Node* bar = s.FindNode(front->menu_bar);
      for (std::uint64_t child : bar ? bar->children : std::vector<std::uint64_t>{}) AddTree(s, child, 1, scene.boxes);
    }
    if (const desktop::App* dock = s.FindAppByBundle("com.apple.dock"); dock && dock->node) {
      const desktop::Node* root = s.FindNode(dock->node);
      for (std::uint64_t child : root ? root->children : std::vector<std::uint64_t>{}) AddTree(s, child, 1, scene.boxes);
    }
    return true;
  });
  if (!found) return std::unexpected("no screen with display id " + std::to_string(display_id));
  // Refused before any drawing is done: a 1440 point wide screen at scale 6 would need 8640
  // pixels.
  if (PixelWidth(scene) > kMaxSide || PixelHeight(scene) > kMaxSide || PixelWidth(scene) <= 0 ||
      PixelHeight(scene) <= 0) {
    return std::unexpected("a picture of " + std::to_string(PixelWidth(scene)) + "x" +
                           std::to_string(PixelHeight(scene)) + " pixels is too large (at most 8192 on a side)");
  }
  for (appkit::PanelSnapshot& p : appkit::SnapshotPanels()) {
    if (p.visible) scene.panels.push_back(std::move(p));
  }
  return scene;
}

// Rounded up so that a partly covered last pixel is kept: 1001 points at scale 1.5 are 1501.5,
// hence 1502 pixels.
int PixelWidth(const Scene& scene) { return static_cast<int>(std::ceil(scene.screen.width * scene.scale)); }
int PixelHeight(const Scene& scene) { return static_cast<int>(std::ceil(scene.screen.height * scene.scale)); }

namespace {

// --- the scene as a picture

void SetColor(Canvas& cr, const Color& c) { cr.Color(c.red, c.green, c.blue, c.alpha); }

void AddPath(Canvas& cr, const layers::Path& path) {
  using K = layers::Path::Element::Kind;
  // Starting afresh drops whatever path was left over, so the next fill or stroke covers this path
  // alone.
  cr.NewPath();
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case K::kMove: cr.MoveTo(e.point.x, e.point.y); break;
      case K::kLine: cr.LineTo(e.point.x, e.point.y); break;
      case K::kArc:
        // Layer paths hold degrees and the picture format radians: 90 becomes pi / 2.
        cr.Arc(e.point.x, e.point.y, e.radius, e.start_degrees * std::numbers::pi / 180,
               e.end_degrees * std::numbers::pi / 180);
        break;
      case K::kClose: cr.ClosePath(); break;
    }
  }
}

void RoundedRect(Canvas& cr, const Rect& r, double radius) {
  layers::Path p;
  p.AddRoundedRect(r, radius);
  AddPath(cr, p);
}

// Draws text (y upwards in the current space) with its line box's
// bottom-left corner at origin.
void DrawText(Canvas& cr, const layers::AttributedText& text, Point origin) {
  const auto& runs = text.runs();
  if (text.text().empty() || runs.empty()) return;
  // The largest descent of all runs sets one common baseline, so text in mixed fonts still lines
  // up.
  const double descent = [&] {
    double d = 0;
    for (const auto& r : runs) d = r.font ? std::max(d, r.font->Descent()) : d;
    return d;
  }();
  double pen = origin.x;
  std::size_t i = 0;
  // Neighbouring runs with the same font are laid out as one line, even where the colour changes,
  // and each glyph gets its colour afterwards. With red on bytes 0 to 2 and blue on 2 to 4 in one
  // font, a single line covers all four bytes, and the glyph at offset 2 comes out blue.
  while (i < runs.size()) {
    std::size_t j = i + 1;
    while (j < runs.size() && runs[j].font == runs[i].font) ++j;
    const std::size_t begin = runs[i].begin;
    const auto line = coretext::CreateLine(std::string_view(text.text()).substr(begin, runs[j - 1].end - begin),
                                           runs[i].font);
    if (line) {
      for (const coretext::Run& run : line->runs) {
        const std::string& file = run.font->FilePath();
        if (file.empty()) continue;
        cr.Save();
        cr.Translate(pen, origin.y + descent);
        // Glyphs are drawn for y downwards; in this upward space they would stand on their heads
        // without the flip.
        cr.Scale(1, -1);
        for (std::size_t g = 0; g < run.glyphs.size(); ++g) {
          if (run.glyphs[g] == coretext::kNullGlyph) continue;
          // Offsets count from the start of the substring, while runs count from the start of the
          // whole text, so begin is added.
          const std::size_t at = begin + run.offsets[g];
          Color color = runs[i].color;
          for (std::size_t k = i; k < j; ++k) {
            if (at >= runs[k].begin && at < runs[k].end) color = runs[k].color;
          }
          SetColor(cr, color);
          cr.Glyph(file, run.font->Size(), run.glyphs[g], run.positions[g], 0);
        }
        cr.Restore();
      }
      // Advances even when a run had no font file and was not drawn, so the text after it keeps
      // its place.
      pen += line->width;
    }
    i = j;
  }
}

// Declared early because DrawImage and Replay call each other; the default depth belongs here and
// not on the definition.
void Replay(Canvas& cr, const layers::DisplayList& ops, int depth = 0);

void DrawImage(Canvas& cr, const layers::ImageRef& image, const Rect& rect, int depth) {
  // An image's drawing may itself contain images. Depths 0 to 4 are drawn, so five can nest and
  // the sixth is left out, which also ends a drawing that contains itself.
  if (!image || !image->drawing || image->width <= 0 || image->height <= 0 || depth > 4) return;
  cr.Save();
  cr.Translate(rect.x, rect.y);
  // Stretches the image's own size onto the rectangle: 32 units shown in 16 points give a factor
  // of 0.5. The check above keeps the divisors above zero.
  cr.Scale(rect.width / image->width, rect.height / image->height);
  Replay(cr, *image->drawing, depth + 1);
  cr.Restore();
}

void Replay(Canvas& cr, const layers::DisplayList& ops, int depth) {
  for (const layers::DrawOp& op : ops) {
    // Each operation carries its complete transform, so it is saved and restored singly and does
    // not build on the one before.
    cr.Save();
    cr.Translate(op.ctm.tx, op.ctm.ty);
    cr.Scale(op.ctm.sx, op.ctm.sy);
    switch (op.kind) {
      case layers::DrawOp::Kind::kFill:
        AddPath(cr, op.path);
        SetColor(cr, op.color);
        cr.Fill();
        break;
      case layers::DrawOp::Kind::kStroke:
        AddPath(cr, op.path);
        SetColor(cr, op.color);
        cr.LineWidth(op.line_width);
        cr.Stroke();
        break;
      case layers::DrawOp::Kind::kText: DrawText(cr, op.text, op.origin); break;
      case layers::DrawOp::Kind::kImage: DrawImage(cr, op.image, op.rect, depth); break;
    }
    cr.Restore();
  }
}

// Draws a layer in its superlayer's space (y upwards).
void DrawLayer(Canvas& cr, const layers::LayerSnapshot& l) {
  if (l.hidden || l.opacity <= 0) return;
  cr.Save();
  const Rect& b = l.bounds;
  // Places the anchor point of the bounds at position, with rotation and scale turning around it.
  // Bounds of 100 x 40 at 0,0 with anchor 0.5,0.5 and position 200,100 put the corner at 150,80.
  // The anchor shift has to come last, or the layer would turn around its corner.
  cr.Translate(l.position.x, l.position.y);
  if (l.rotation != 0) cr.Rotate(l.rotation);
  if (l.scale_x != 0 && l.scale_y != 0) cr.Scale(l.scale_x, l.scale_y);
  cr.Translate(-(b.x + l.anchor.x * b.width), -(b.y + l.anchor.y * b.height));
  const bool group = l.opacity < 1;
  // A translucent layer is drawn whole into a group and faded once; fading each part alone would
  // let overlapping parts show through one another.
  if (group) cr.PushGroup();
  if (l.background && l.background->alpha > 0) {
    RoundedRect(cr, b, l.corner_radius);
    SetColor(cr, *l.background);
    cr.Fill();
  }
  if (l.contents) DrawImage(cr, l.contents, b, 0);
  if (l.drawing) Replay(cr, *l.drawing);
  if (l.is_shape) {
    AddPath(cr, l.path);
    if (l.fill) {
      SetColor(cr, *l.fill);
      // Keeps the path, which the stroke below uses again when it is not trimmed.
      cr.FillPreserve();
    }
    if (l.stroke && l.line_width > 0) {
      if (l.stroke_end < 1) AddPath(cr, l.path.Trimmed(l.stroke_end));
      SetColor(cr, *l.stroke);
      cr.LineWidth(l.line_width);
      cr.LineCap(static_cast<int>(l.line_cap));
      cr.Stroke();
      // Sublayers and the border are drawn in this same saved state and do not all set a cap, so a
      // round or square one would carry over to them.
      cr.LineCap(static_cast<int>(layers::LineCap::kButt));
    }
    // A shape that is filled but not stroked still has its path; dropping it keeps it out of what
    // is drawn next.
    cr.NewPath();
  }
  if (l.is_text && !l.text.empty()) {
    coretext::FontRef font = l.font ? coretext::CreateWithName(l.font->PostScriptName(), l.font_size)
                                    : coretext::CreateUIFont(coretext::UIFontType::kSystem, l.font_size);
    layers::AttributedText t(l.text, font, l.foreground);
    const desktop::Size size = t.Measure();
    double x = b.x;
    if (l.alignment == "center") x += (b.width - size.width) / 2;
    if (l.alignment == "right") x += b.width - size.width;
    // y points upwards, so the text is put at the top of the bounds. Centred text of 60 x 14 in
    // bounds of 100 x 20 at 0,0 starts at 20,6.
    DrawText(cr, t, {x, b.y + b.height - size.height});
  }
  for (const layers::LayerSnapshot& sub : l.sublayers) DrawLayer(cr, sub);
  // Drawn after the sublayers so that it lies over them. A stroke spreads half its width to each
  // side, so the rectangle is inset by that half: a width of 2 on 100 x 40 strokes 1,1 with size
  // 98 x 38 and stays within the bounds. The radius shrinks alike, but not below 0.
  if (l.border_width > 0 && l.border_color) {
    const double w = l.border_width;
    RoundedRect(cr, {b.x + w / 2, b.y + w / 2, b.width - w, b.height - w}, std::max(0.0, l.corner_radius - w / 2));
    SetColor(cr, *l.border_color);
    cr.LineWidth(w);
    cr.Stroke();
  }
  if (group) {
    cr.PopGroup(l.opacity);
  }
  cr.Restore();
}

// Takes a point in screen space, with y downwards, as the bottom-left corner of the text's line
// box; nothing is drawn if no system font is found.
void DrawLabel(Canvas& cr, const std::string& text, double x, double y, double size, const Color& color) {
  coretext::FontRef font = coretext::CreateUIFont(coretext::UIFontType::kSystem, size);
  if (!font) return;
  cr.Save();
  cr.Translate(x, y);
  cr.Scale(1, -1);  // DrawText works upwards
  DrawText(cr, layers::AttributedText(text, font, color), {0, 0});
  cr.Restore();
}

// Draws the background and then the boxes in the scene's order, so a later box covers an earlier
// one; TakeScene's order from back to front is what makes the front window come out on top.
void DrawScreen(Canvas& cr, const Scene& scene) {
  const Color desk = scene.dark ? Color{0.16, 0.18, 0.22, 1} : Color{0.56, 0.64, 0.72, 1};
  SetColor(cr, desk);
  cr.Paint();
  const Color window_fill = scene.dark ? Color{0.2, 0.2, 0.22, 1} : Color{0.97, 0.97, 0.97, 1};
  const Color line = scene.dark ? Color{0.45, 0.45, 0.5, 1} : Color{0.62, 0.62, 0.66, 1};
  const Color text = scene.dark ? Color{0.85, 0.85, 0.88, 1} : Color{0.25, 0.25, 0.28, 1};
  for (const Scene::Box& box : scene.boxes) {
    const Rect& f = box.frame;
    if (box.depth == -1) {  // the menu bar
      cr.Rectangle(f.x, f.y, f.width, f.height);
      SetColor(cr, window_fill.WithAlpha(0.85));
      cr.Fill();
      continue;
    }
    if (box.depth == 0) {
      RoundedRect(cr, {f.x, f.y, f.width, f.height}, 10);
      SetColor(cr, window_fill);
      cr.FillPreserve();
      SetColor(cr, line);
      cr.LineWidth(1);
      cr.Stroke();
      // Centres the title by estimate, at 6 points for each byte, without measuring it: a title of
      // 10 bytes starts 30 points left of the middle.
      DrawLabel(cr, box.label, f.x + f.width / 2 - 3.0 * static_cast<double>(box.label.size()), f.y + 24, 12, text);
      continue;
    }
    // Half a point of inset keeps the 1-point outline inside the element's frame.
    RoundedRect(cr, {f.x + 0.5, f.y + 0.5, f.width - 1, f.height - 1}, 4);
    SetColor(cr, line.WithAlpha(0.7));
    cr.LineWidth(1);
    cr.Stroke();
    // Smaller elements get only their outline. The label is clipped to the frame, and its bottom
    // stays at least 3 points above the lower edge: 9 points down in a frame 12 high, 14 in one of
    // 40.
    if (f.height >= 12 && f.width >= 20) {
      cr.Save();
      cr.Rectangle(f.x, f.y, f.width, f.height);
      cr.Clip();
      DrawLabel(cr, box.label, f.x + 4, f.y + std::min(f.height - 3, 14.0), 9, text.WithAlpha(0.8));
      cr.Restore();
    }
  }
}

}  // namespace

Picture DrawPicture(const Scene& scene) {
  Picture picture;
  picture.width = PixelWidth(scene);
  picture.height = PixelHeight(scene);
  Canvas cr(picture);
  // Global points, y downwards, over the screen.
  cr.Scale(scene.scale, scene.scale);
  // Subtracts the screen's origin before scaling: on a screen at x 1440 with scale 2, global x
  // 1450 lands on pixel 20.
  cr.Translate(-scene.screen.x, -scene.screen.y);
  DrawScreen(cr, scene);
  for (const appkit::PanelSnapshot& p : scene.panels) {
    if (!p.layer) continue;
    const Rect& g = p.global_frame;
    cr.Save();
    cr.Rectangle(g.x, g.y, g.width, g.height);
    cr.Clip();
    // The panel's own space: origin at its bottom-left corner, y upwards.
    cr.Translate(g.x, g.y + g.height);
    // After the move and the flip, a point 10 above the bottom of a panel with y 100 and height 50
    // lands at global y 140.
    cr.Scale(1, -1);
    // The panel's alpha fades all its layers together, over whatever opacity they have themselves.
    // The same condition guards push and pop, which must stay paired.
    if (p.alpha < 1) cr.PushGroup();
    DrawLayer(cr, *p.layer);
    if (p.alpha < 1) cr.PopGroup(p.alpha);
    cr.Restore();
  }
  return picture;
}

namespace {

// The raster helper: where the installation puts it beside the program,
// else where the build put it.
std::expected<std::string, std::string> RasterHelper() {
  std::vector<std::string> candidates;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    // Keeps the directory with its slash, so the installed name can be appended directly. readlink
    // adds no terminator, which is why the string above is built from the returned length.
    dir.erase(dir.find_last_of('/') + 1);
    candidates.push_back(dir + MACSHIM_SNAPSHOT_RASTER_INSTALLED);
  }
  candidates.push_back(MACSHIM_SNAPSHOT_RASTER_PATH);
  for (const std::string& path : candidates) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::unexpected("the snapshot raster helper is not installed");
}

// Owns one descriptor and closes it when the scope ends, so the early returns of Rasterize need no
// clean-up of their own; a negative value means there is none.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Repeats until all bytes are out, since write may accept fewer than asked. After a failed write
// errno still holds the reason for the caller's message.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string out;
  // The helper wrote through a descriptor that shares this file offset, which therefore stands at
  // the end; without the rewind nothing would be read.
  if (lseek(fd, 0, SEEK_SET) != 0) return out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Runs the helper over the picture. Input and output go through anonymous
// files, so neither side can block the other; a helper that does not end
// within 30 s is killed.
std::expected<std::vector<unsigned char>, std::string> Rasterize(const Picture& picture) {
  auto helper = RasterHelper();
  if (!helper) return std::unexpected(helper.error());
  Fd in{memfd_create("mivo-picture", MFD_CLOEXEC)}, out{memfd_create("mivo-png", MFD_CLOEXEC)},
      err{memfd_create("mivo-raster-errors", MFD_CLOEXEC)};
  if (in.fd < 0 || out.fd < 0 || err.fd < 0) return std::unexpected(std::string("memfd: ") + std::strerror(errno));
  const std::string encoded = EncodePicture(picture);
  // Rewound because the child shares the offset and would otherwise find the end of the file at
  // once.
  if (!WriteAll(in.fd, encoded.data(), encoded.size()) || lseek(in.fd, 0, SEEK_SET) != 0) {
    return std::unexpected(std::string("writing the picture: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so the child gets these three as
  // its standard streams while the memfd originals close themselves.
  posix_spawn_file_actions_adddup2(&actions, in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
  char* argv[] = {helper->data(), nullptr};
  // The helper starts with an empty environment, so its result does not depend on the caller's
  // variables.
  char* envp[] = {nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper->c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(*helper + ": " + std::strerror(spawned));
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms without blocking, so that the deadline can be checked between two looks at
  // the child.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A killed child still has to be waited for, or it would remain as a zombie.
      waitpid(pid, &status, 0);
      return std::unexpected("the snapshot raster helper did not finish within 30 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The helper's own reason is passed on without its trailing newline, so it fits into a
    // one-line error.
    std::string why = ReadAll(err.fd);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return std::unexpected("the snapshot raster helper failed" + (why.empty() ? std::string() : ": " + why));
  }
  const std::string png = ReadAll(out.fd);
  return std::vector<unsigned char>(png.begin(), png.end());
}

}  // namespace

std::expected<std::vector<unsigned char>, std::string> RenderPng(const Scene& scene) {
  const int w = PixelWidth(scene), h = PixelHeight(scene);
  // A Scene may also come from a caller that filled it without TakeScene, so the size is checked
  // again before anything is drawn.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::unexpected("the picture has no size");
  return Rasterize(DrawPicture(scene));
}

namespace {

std::expected<Scene, std::string> SceneFromMain(std::uint32_t display_id, double scale) {
  // On the main thread the scene is taken directly; queueing a block and waiting for it there
  // would hold up the very loop that has to run it.
  if (dispatch::IsMainThread()) return TakeScene(display_id, scale);
  // Shared with the block, because after the 5 s have passed the block may still run and needs a
  // live promise to fill.
  auto done = std::make_shared<std::promise<std::expected<Scene, std::string>>>();
  auto result = done->get_future();
  dispatch::MainQueue()->Async([done, display_id, scale] { done->set_value(TakeScene(display_id, scale)); });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return std::unexpected("the main loop did not answer within 5 s");
  }
  return result.get();
}

std::expected<std::string, std::string> WriteFile(const std::string& wanted, const std::vector<unsigned char>& png) {
  std::string path = wanted;
  int fd = -1;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored in favour of /tmp. The 4 passed to mkstemps is the
    // length of ".png", which it leaves alone while replacing the X's in place, so path is copied
    // only afterwards.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/mivo-snapshot-XXXXXX.png";
    fd = mkstemps(pattern.data(), 4);
    path = pattern;
  } else {
    // A symbolic link as the last part of the path is refused, and a new file is readable and
    // writable by its owner only.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return std::unexpected(path + ": " + std::strerror(errno));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::unexpected(path + ": not a regular file");
  }
  std::size_t done = 0;
  while (done < png.size()) {
    const ssize_t n = write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close, which may itself change errno.
      const std::string err = std::strerror(errno);
      close(fd);
      return std::unexpected(path + ": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (close(fd) != 0) return std::unexpected(path + ": " + std::strerror(errno));
  return path;
}

}  // namespace

// Runs the steps in order, returning the first error; the reply gives the path really used, which
// matters when the request left it empty, and the size in pixels.
std::expected<desktop::SnapshotReply, std::string> Write(const desktop::SnapshotRequest& request) {
  auto scene = SceneFromMain(request.display_id, request.scale);
  if (!scene) return std::unexpected(scene.error());
  auto png = RenderPng(*scene);
  if (!png) return std::unexpected(png.error());
  auto path = WriteFile(request.path, *png);
  if (!path) return std::unexpected(path.error());
  return desktop::SnapshotReply{*path, PixelWidth(*scene), PixelHeight(*scene)};
}

// Until this has run, Write is not registered with the desktop as its snapshot writer.
void InstallControlRequest() { desktop::SetSnapshotWriter(Write); }

}  // namespace macshim::snapshot
