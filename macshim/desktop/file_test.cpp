/*
 * Loads desktops from the built-in default, the example files, inline JSON and files made on the
 * spot, and compares the resulting State or the refusal message with what is expected. The picture
 * tests write a desktop file and its picture into a directory of their own under the temporary
 * directory, then call LoadDesktopFile, because the image name is resolved against the desktop
 * file's directory. Refusals are compared as text, in full or by prefix and fragment, so new
 * wording or a changed picture limit must be carried over here. The tests share no state.
 */
#include "macshim/desktop/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "macshim/desktop/picture.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::desktop {
namespace {

// Counts by owning process, wherever an element sits in the tree: window content and menu bar
// entries of one application land in the same total. An element counts once however many actions
// it has.
int Clickable(const State& s, pid_t pid) {
  int n = 0;
  for (const auto& [id, node] : s.nodes) {
    if (node.pid == pid && !node.actions.empty()) ++n;
  }
  return n;
}

TEST(DesktopFileTest, TheDefaultDesktopHasOneRetinaScreenAFrontmostFileBrowserADockAndAMenuBar) {
  const State s = DefaultDesktop();
  ASSERT_EQ(s.screens.size(), 1u);
  EXPECT_EQ(s.screens[0].frame, (Rect{0, 0, 1512, 982}));
  EXPECT_EQ(s.screens[0].scale, 2);
  const App* front = s.FindApp(s.frontmost);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->bundle_id, "com.example.files");
  EXPECT_NE(front->menu_bar, 0u);
  ASSERT_EQ(front->windows.size(), 1u);
  // The menu bar's elements carry the application's pid too, so the 7 menus are taken off before
  // the window's own elements are compared with 12.
  EXPECT_GE(Clickable(s, front->pid) - 7, 12) << "a dozen clickable elements in the window, besides 7 menus";
  EXPECT_NE(s.FindAppByBundle("com.apple.dock"), nullptr);
  ASSERT_NE(s.SelectedSource(), nullptr);
  EXPECT_EQ(s.SelectedSource()->layout->name, "us");
}

TEST(DesktopFileTest, BothExampleDesktopsLoad) {
  for (const char* name : {"default.json", "two-screens-editor.json"}) {
    auto s = LoadDesktopFile(std::string(MACSHIM_EXAMPLES_DIR) + "/desktops/" + name);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_FALSE(s->screens.empty());
  }
  auto two = LoadDesktopFile(std::string(MACSHIM_EXAMPLES_DIR) + "/desktops/two-screens-editor.json");
  ASSERT_TRUE(two.has_value());
  // The y axis runs downwards from the primary screen's top-left corner, so -180 puts this
  // screen's top edge 180 points above the primary's, and its bottom edge at -180 + 1080 = 900.
  EXPECT_EQ(two->screens[1].frame, (Rect{1440, -180, 1920, 1080}));
  EXPECT_TRUE(two->dark);
  EXPECT_EQ(two->SelectedSource()->layout->name, "german");
  EXPECT_EQ(two->window_order.front(), 21u) << "the frontmost application's window lies in front";
}

TEST(DesktopFileTest, ElementReferencesAndVisibleRowsResolveToTheNamedElements) {
  // The table names r2 before the text that defines it, and the group points at r1 inside a
  // sibling's subtree. A reference therefore need not follow its target or stay within one branch.
  auto s = ParseDesktop(R"({
    "screens": [{"frame": [0, 0, 800, 600]}],
    "applications": [{"bundle_id": "a.b", "windows": [{"frame": [0, 0, 400, 300], "children": [
      {"role": "AXTable", "id": "table", "visible_rows": ["r2"], "children": [
        {"role": "AXRow", "id": "r1"}, {"role": "AXRow", "id": "r2"}]},
      {"role": "AXGroup", "attributes": {"AXTitleUIElement": {"element": "r1"}, "AXFrame": {"x": 1, "y": 2, "width": 3, "height": 4}}}
    ]}]}]})",
                        "inline");
  ASSERT_TRUE(s.has_value()) << s.error();
  const Node* table = s->FindNodeByName("table");
  // The key "visible_rows" is expected as the attribute "AXVisibleRows", a list of node
  // references. As gives null for a value of another type, hence the check before the list is
  // used.
  const auto* rows = table->attributes.at("AXVisibleRows").As<Value::List>();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].As<NodeRef>()->id, s->FindNodeByName("r2")->id);
  // The group has no "id" in the JSON, so it cannot be looked up by name and is recognised by the
  // attribute it carries. An object with x, y, width and height must have become a Rect, just as
  // one with "element" becomes a NodeRef.
  for (const auto& [id, node] : s->nodes) {
    if (auto it = node.attributes.find("AXTitleUIElement"); it != node.attributes.end()) {
      EXPECT_EQ(it->second.As<NodeRef>()->id, s->FindNodeByName("r1")->id);
      EXPECT_EQ(*node.attributes.at("AXFrame").As<Rect>(), (Rect{1, 2, 3, 4}));
    }
  }
}

TEST(DesktopFileTest, AMalformedDesktopIsRefusedWithTheSourceAndTheFault) {
  // One malformed document and a fragment that its message must contain.
  struct Case {
    const char* json;
    const char* fault;
  };
  // Each document after the first three is valid up to a single fault, so that the message can
  // only be about that fault. The paths count from zero: with pid 7 given twice, the second
  // application is blamed, as applications[1].
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "the top level must be an object"},
      {"{}", "needs \"screens\""},
      {R"({"screens": []})", "screens must be a non-empty array"},
      {R"({"screens": [{"frame": [0, 0, 10]}]})", "screens[0].frame must be an array of four numbers"},
      {R"({"screens": [{"frame": [0, 0, 0, 10]}]})", "screens[0].frame must have a positive size"},
      {R"({"screens": [{"frame": [0, 0, 9, 9], "colour": 1}]})", "screens[0].colour is not a known key"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "appearance": "sepia"})", "appearance must be"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "input_sources": [{"id": "x", "layout": "dvorak"}]})",
       "input_sources[0].layout names no known layout"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "selected_input_source": "nope"})",
       "selected_input_source names no input source"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "frontmost": "com.nope"})", "frontmost names no application"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "applications": [{"name": "x"}]})",
       "applications[0] needs \"bundle_id\""},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "applications": [{"bundle_id": "a", "pid": 7}, {"bundle_id": "b", "pid": 7}]})",
       "applications[1].pid repeats pid 7"},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "applications": [{"bundle_id": "a", "elements": [{"role": "AXButton", "id": "x"}, {"role": "AXButton", "id": "x"}]}]})",
       "applications[0].elements[1].id repeats element id \"x\""},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "applications": [{"bundle_id": "a", "elements": [{"title": "no role"}]}]})",
       "applications[0].elements[0] needs \"role\""},
      {R"({"screens": [{"frame": [0, 0, 9, 9]}], "applications": [{"bundle_id": "a", "elements": [{"role": "AXGroup", "attributes": {"AXLink": {"element": "ghost"}}}]}]})",
       "names no element with id \"ghost\""},
  };
  for (const Case& c : cases) {
    auto s = ParseDesktop(c.json, "desktop file /tmp/d.json");
    ASSERT_FALSE(s.has_value()) << c.json;
    // The source text passed in must stand unchanged at the start of the message. The fault is
    // only searched for, so words around it may change without breaking these cases.
    EXPECT_TRUE(s.error().starts_with("desktop file /tmp/d.json: ")) << s.error();
    EXPECT_NE(s.error().find(c.fault), std::string::npos) << s.error();
  }
  auto missing = LoadDesktopFile("/nonexistent/desktop.json");
  ASSERT_FALSE(missing.has_value());
  // LoadDesktopFile puts "desktop file " before the path itself, the same form that the inline
  // cases pass as their source.
  EXPECT_EQ(missing.error(), "desktop file /nonexistent/desktop.json: cannot be read");
}

TEST(DesktopFileTest, AScreenPictureLargerThanAScreenshotIsRefusedFromItsHeader) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "desktop-pictures";
  std::filesystem::create_directories(dir);
  const std::string desktop = (dir / "desktop.json").string();
  struct Case {
    std::uint32_t width, height;
    bool allowed;
  };
  // Both limits are inclusive and apply together. 32,768 x 4,050 is exactly 132,710,400 pixels and
  // passes; 40,000 x 10 is only 400,000 pixels but fails on its side; 20,000 x 20,000 keeps to the
  // side limit but makes 400,000,000 pixels.
  const Case cases[] = {
      {1'000'000, 1'000'000, false},  // 65 bytes that claim four terabytes
      {100'000, 100'000, false},
      {40'000, 10, false},       // a side longer than any screenshot
      {20'000, 20'000, false},   // sides in range, too many pixels in all
      {32'768, 4'050, true},     // both limits reached
      {2'880, 1'800, true},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    shimtest::WritePng((dir / name).string(), c.width, c.height);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. Opening it again for the next case truncates the old text.
    std::ofstream(desktop) << R"({"screens": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 800, 600], "image": ")"
                           << name << R"("}]})";
    auto s = LoadDesktopFile(desktop);
    if (c.allowed) {
      ASSERT_TRUE(s.has_value()) << name << ": " << s.error();
      EXPECT_EQ(s->screens[1].image, (dir / name).string()) << "relative to the desktop file";
      continue;
    }
    ASSERT_FALSE(s.has_value()) << name;
    EXPECT_EQ(s.error(), "desktop file " + desktop + ": screens[1].image " + (dir / name).string() + " is " +
                             std::to_string(c.width) + "x" + std::to_string(c.height) +
                             " pixels; a screen picture may have at most 32768 pixels on a side and 132710400 in all");
  }
  // A file that is no PNG (yet) is left to the screenshots, which fail
  // until one is there.
  std::ofstream(dir / "notes.png") << "not a picture";
  std::ofstream(desktop) << R"({"screens": [{"frame": [0, 0, 1440, 900], "image": "notes.png"}]})";
  EXPECT_TRUE(LoadDesktopFile(desktop).has_value());
}

// A picture whose image data begins past the first megabytes, or that is
// longer than any picture of its header, is refused from its header
// without reading the chunks before its data (gigabytes of them here).
TEST(DesktopFileTest, AScreenPictureThatWouldBeReadWithoutEndIsRefusedFromItsHeader) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "desktop-long-pictures";
  // A failed ASSERT returns from the test before the removal at its end, so what such a run left
  // behind is cleared here.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string desktop = (dir / "desktop.json").string();
  // Four bytes, most significant first, as PNG stores its numbers: 1512 is 0x5E8 and becomes 00 00
  // 05 E8. Bits above the low 32 are dropped.
  auto be32 = [](std::uint64_t v) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    return out;
  };
  // A PNG's signature and header (RGBA, no interlace), then the head of a
  // private chunk of `chunk` bytes, and an image data chunk after it; the
  // rest of the file's `size` bytes is a hole.
  auto write = [&](const std::string& name, std::uint32_t side, std::uint8_t depth, std::uint64_t chunk,
                   std::uint64_t size) {
    // The four bytes after the depth are colour type 6 and zero for compression, filter and
    // interlace. Their length is given explicitly because a plain literal would end at the first
    // zero byte. The header's checksum is written as zero.
    const std::string head = "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(side) + be32(side) +
                             static_cast<char>(depth) + std::string("\x06\0\0\0", 4) + be32(0) + be32(chunk) +
                             "prVt";
    const std::string data = be32(1) + "IDAT";
    std::fstream out(dir / name, std::ios::binary | std::ios::out | std::ios::trunc);
    out << head;
    // The signature takes 8 bytes and the header chunk 4 + 4 + 13 + 4 = 25, together 33. The
    // private chunk adds 12 bytes of length, type and checksum around its data, so the image data
    // chunk starts at chunk + 45.
    out.seekp(static_cast<std::streamoff>(33 + 12 + chunk));
    out << data;
    out.close();
    std::filesystem::resize_file(dir / name, size);
  };
  // Must match the header written into long.png below, since the expected message quotes the byte
  // limit that MaxPictureBytes derives from it.
  PictureHeader screenshot;
  screenshot.width = screenshot.height = 1512;
  screenshot.bit_depth = 8;
  screenshot.color_type = 6;
  const std::uint64_t kGiB = std::uint64_t{1} << 30;
  // 2,500 private chunks of 8 MB would make it 20 GB.
  write("long.png", 1512, 8, 8'000'000, 20 * kGiB);
  // The largest picture there may be, its data 100 MB in.
  write("late.png", 11'520, 16, 100'000'000, kGiB);
  // Each file breaks one rule only. In long.png the image data chunk starts at byte 8,000,045,
  // inside the first 8,388,608, so its length of 20 x 2^30 bytes is what refuses it. In late.png
  // 11,520 x 11,520 is exactly the pixel limit, but the image data chunk starts at byte
  // 100,000,045.
  const std::pair<const char*, std::string> cases[] = {
      {"long.png", "is 21474836480 bytes long; a PNG of 1512x1512 pixels takes at most " +
                       std::to_string(MaxPictureBytes(screenshot))},
      {"late.png", "has no image data within its first 8388608 bytes"},
  };
  for (const auto& [name, refusal] : cases) {
    std::ofstream(desktop) << R"({"screens": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 800, 600], "image": ")"
                           << name << R"("}]})";
    auto s = LoadDesktopFile(desktop);
    ASSERT_FALSE(s.has_value()) << name;
    EXPECT_EQ(s.error(), "desktop file " + desktop + ": screens[1].image " + (dir / name).string() + " " + refusal);
  }
  std::filesystem::remove_all(dir);
}

// A screen picture that is no regular file is refused when the file is
// read, without waiting for anyone: a FIFO that nobody writes, a directory,
// a socket.
TEST(DesktopFileTest, AScreenPictureThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "desktop-special-pictures";
  // Needed for a second run: mkfifo and bind both fail when their path already exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string desktop = (dir / "desktop.json").string();
  const std::string fifo = (dir / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::filesystem::create_directories(dir / "folder.png");
  const std::string socket_path = (dir / "socket.png").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero
  // that the copy below includes, so a very long temporary directory fails here instead of
  // overrunning it.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding alone creates the socket file; nothing has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  for (const char* name : {"fifo.png", "folder.png", "socket.png"}) {
    std::ofstream(desktop) << R"({"screens": [{"frame": [0, 0, 1440, 900]}, {"frame": [1440, 0, 800, 600], "image": ")"
                           << name << R"("}]})";
    // Loading runs on a thread of its own so that a blocked read shows up as a timeout here. The
    // launch policy is needed: a deferred call would not start until get().
    auto loading = std::async(std::launch::async, [&] { return LoadDesktopFile(desktop); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // The read waits for a writer: one that comes and goes lets it end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // O_NONBLOCK makes the open fail at once when no reader holds the FIFO, so this thread
      // cannot get stuck as well. Closing the writer gives a waiting reader its end of file.
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << name << ": reading the desktop file waited for the picture";
    }
    // ADD_FAILURE does not leave the test, so the result is still collected and its message
    // checked after a timeout.
    auto s = loading.get();
    ASSERT_FALSE(s.has_value()) << name;
    EXPECT_EQ(s.error(), "desktop file " + desktop + ": screens[1].image " + (dir / name).string() +
                             " is not a regular file");
  }
  ::close(sock);
}

}  // namespace
}  // namespace macshim::desktop
