/*
 * Checks the snapshot path from a panel on screen to a PNG on disk, and the encoding that carries
 * a picture as bytes. The tests that take a scene put up a shimtest stage first and run code that
 * touches panels or scenes through its OnMain, while Write and the control request are called from
 * outside it. Results are judged by PNG header, size, file mode and error text, not by comparing
 * pixels. The codec test needs no stage, because it builds its picture by hand.
 */
#include "macshim/snapshot/snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "macshim/desktop/session.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::snapshot {
namespace {

namespace fs = std::filesystem;

// The size test comes first so that std::equal never reads past the end of a short or empty
// buffer.
bool IsPng(const std::vector<unsigned char>& bytes) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() > 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

// Width and height from the PNG's header chunk.
std::pair<int, int> PngSize(const std::vector<unsigned char>& b) {
  // PNG stores numbers high byte first. The 8-byte signature, 4-byte chunk length and 4-byte chunk
  // type put the width at offset 16 and the height at 20, so the input needs at least 24 bytes.
  auto be = [&](std::size_t at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
  return {be(16), be(20)};
}

// A file that can't be opened gives an empty vector, which IsPng then refuses.
std::vector<unsigned char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/mivo-snapshot-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A panel over part of the screen showing one rounded, bordered layer with
// text, so every kind of operation reaches the raster helper.
std::shared_ptr<appkit::Panel> ShowPanel() {
  auto panel = appkit::Panel::Create({100, 100, 300, 200}, appkit::kNonactivatingPanelMask,
                                     appkit::kBackingStoreBuffered, false);
  auto view = std::make_shared<appkit::View>(appkit::Rect{0, 0, 300, 200});
  view->SetWantsLayer(true);
  auto box = layers::Layer::Create();
  box->SetFrame({20, 20, 120, 40});
  box->SetBackgroundColor(layers::Color{1, 0.84, 0, 0.95});
  box->SetBorderColor(layers::Color::Black());
  box->SetBorderWidth(1);
  box->SetCornerRadius(6);
  auto text = layers::TextLayer::Create();
  text->SetFrame({10, 10, 100, 20});
  // Two letters, which is why the test below expects at least two glyph operations.
  text->SetString("AB");
  text->SetFontSize(14);
  box->AddSublayer(text);
  view->layer()->AddSublayer(box);
  panel->SetContentView(view);
  panel->OrderFrontRegardless();
  return panel;
}

TEST(Snapshot, WritesAPngOfTheScreenWithThePanelsOverIt) {
  shimtest::Stage stage;  // one 1512 x 982 screen at scale 2
  std::shared_ptr<appkit::Panel> panel;
  stage.OnMain([&] { panel = ShowPanel(); });
  TempDir dir;
  const fs::path path = dir.path() / "shot.png";
  // Called outside OnMain, since Write itself waits for the main thread to take the scene. Scale 1
  // overrides the screen's 2, so the pixels equal the points: 1512 x 982.
  auto written = Write({path.string(), 0, 1});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->path, path.string());
  EXPECT_EQ(written->width, 1512);
  EXPECT_EQ(written->height, 982);
  const auto bytes = ReadFile(path);
  ASSERT_TRUE(IsPng(bytes));
  EXPECT_EQ(PngSize(bytes), std::make_pair(1512, 982));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The panel's layers are in the picture: a glyph drawn from a font file,
  // the badge's fill and its border.
  Picture picture;
  // A failed ASSERT leaves just this lambda, not the test; the picture then stays empty and the
  // glyph count below fails too.
  stage.OnMain([&] {
    auto scene = TakeScene(0, 1);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->panels.size(), 1u);
    picture = DrawPicture(*scene);
  });
  std::size_t glyphs = 0;
  for (const PictureOp& op : picture.ops) {
    if (op.kind != PictureOp::Kind::kGlyph) continue;
    ++glyphs;
    EXPECT_TRUE(fs::exists(op.text)) << op.text;
  }
  EXPECT_GE(glyphs, 2u);
  stage.OnMain([&] { panel->Close(); });
}

TEST(Snapshot, RefusesUnsafeOrImpossibleRequests) {
  shimtest::Stage stage;
  TempDir dir;
  // A link is never followed, and what it points to stays untouched.
  const fs::path target = dir.path() / "target";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // Write runs.
  std::ofstream(target) << "keep";
  const fs::path link = dir.path() / "link.png";
  fs::create_symlink(target, link);
  EXPECT_FALSE(Write({link.string(), 0, 1}));
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep");
  // Not a regular file.
  EXPECT_FALSE(Write({dir.path().string(), 0, 1}));
  // No such display; a picture too large.
  auto unknown = Write({(dir.path() / "a.png").string(), 77, 1});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no screen with display id 77");
  // 1512 points at scale 8 make 12096 pixels, over the limit of 8192.
  stage.OnMain([] { EXPECT_FALSE(TakeScene(0, 8)); });
  // Without a path the writer picks a new file.
  auto chosen = Write({"", 0, 0.5});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_TRUE(IsPng(ReadFile(chosen->path)));
  // The writer chose a place outside dir, so TempDir's cleanup would not remove this file.
  fs::remove(chosen->path);
}

TEST(Snapshot, TheControlRequestChecksItsArguments) {
  shimtest::Stage stage;
  InstallControlRequest();
  auto ask = [](const std::string& line) { return nlohmann::json::parse(desktop::HandleControlRequest(line)); };
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"op":"snapshot","path":"relative.png"})", "\"path\" must be absolute"},
      {R"({"op":"snapshot","display_id":-1})", "\"display_id\" must be a display id"},
      {R"({"op":"snapshot","scale":9})", "\"scale\" must be between 0 and 4"},
      {R"({"op":"snapshot","display_id":5})", "no screen with display id 5"},
  };
  // The first three requests fail on their arguments; the last is well formed and fails with the
  // error Write gives for an unknown display.
  for (const Case& c : cases) {
    const auto reply = ask(c.request);
    EXPECT_EQ(reply.value("error", ""), c.error) << c.request << " -> " << reply.dump();
  }
  TempDir dir;
  const std::string path = (dir.path() / "ok.png").string();
  const auto ok = ask(R"({"op":"snapshot","scale":0.25,"path":")" + path + "\"}");
  EXPECT_EQ(ok.value("path", ""), path) << ok.dump();
  // 1512 * 0.25 is exactly 378, whereas the height would be 245.5 and depend on rounding.
  EXPECT_EQ(ok.value("width", 0), 378);
  EXPECT_TRUE(IsPng(ReadFile(path)));
  // Clears the writer so that it does not carry over into later tests in this process.
  desktop::SetSnapshotWriter(nullptr);
}

TEST(PictureCodec, RoundTripsAndRefusesMalformedInput) {
  Picture p;
  p.width = 30;
  p.height = 20;
  Canvas c(p);
  c.Color(1, 0, 0, 1);
  c.Rectangle(1, 2, 3, 4);
  c.Fill();
  c.Glyph("/fonts/a.ttf", 12, 36, 5, 6);
  const std::string bytes = EncodePicture(p);
  auto back = DecodePicture(bytes);
  ASSERT_TRUE(back) << back.error();
  // Comparing the encoded bytes covers the size and all operations without needing an equality
  // operator on Picture.
  EXPECT_EQ(EncodePicture(*back), bytes);

  std::string wrong_kind = bytes;
  wrong_kind[20] = 99;  // the first operation's kind
  std::string huge = bytes;
  huge[4] = '\xff';
  huge[5] = '\xff';
  std::string many = bytes;
  // The count now promises far more operations than the bytes hold, so decoding must stop at the
  // end of the input.
  many[12] = '\x7f';  // the operation count
  struct Case {
    std::string input;
    const char* error;
  } cases[] = {
      {"", "not a picture"},
      {"PNG!", "not a picture"},
      {bytes.substr(0, 10), "the picture is cut short"},
      {bytes.substr(0, bytes.size() - 1), "the picture is cut short"},
      {bytes + "x", "bytes after the picture"},
      {wrong_kind, "unknown operation"},
      {huge, "the picture has no size or is larger than 8192 pixels on a side"},
      {many, "the picture is cut short"},
  };
  for (const Case& k : cases) {
    auto r = DecodePicture(k.input);
    ASSERT_FALSE(r) << k.error;
    EXPECT_EQ(r.error(), k.error);
  }
}

}  // namespace
}  // namespace macshim::snapshot
