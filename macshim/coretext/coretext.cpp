/*
 * Serves fonts by name, family or role from a fixed catalogue laid over font files that FreeType
 * opens, and lays out single lines with them. The first lookup opens the files into a registry
 * shared by the process; later lookups scan a copy of its face list and wrap the match with a
 * size. A font reads whole font units from the shared file object and scales them to points.
 * CreateLine checks the text, then walks it by code point, choosing a face, kerning and moving a
 * pen. The registry lock is taken before the library lock, as files are opened and closed under
 * it.
 */
#include "macshim/coretext/coretext.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace macshim::coretext {
namespace {

constexpr const char* kDefaultFontDirectory = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kSystemFamily = ".AppleSystemUIFont";

// The installed fonts: the platform's names over the DejaVu files.
struct CatalogueEntry {
  const char* postscript;
  const char* full;
  const char* family;
  const char* file;
  std::uint32_t traits;
};

// Order matters: lookups take the first match, and the cascade in CreateLine tries faces from the
// top. Several entries name the same file, so InstalledFaces opens files by path and lets the
// entries share them.
constexpr CatalogueEntry kCatalogue[] = {
    {".SFNS-Regular", "System Font Regular", kSystemFamily, "DejaVuSans.ttf", 0},
    {".SFNS-Bold", "System Font Bold", kSystemFamily, "DejaVuSans-Bold.ttf", kBoldTrait},
    {"HelveticaNeue", "Helvetica Neue", "Helvetica Neue", "DejaVuSans.ttf", 0},
    {"HelveticaNeue-Bold", "Helvetica Neue Bold", "Helvetica Neue", "DejaVuSans-Bold.ttf", kBoldTrait},
    {"Helvetica", "Helvetica", "Helvetica", "DejaVuSans.ttf", 0},
    {"Helvetica-Bold", "Helvetica Bold", "Helvetica", "DejaVuSans-Bold.ttf", kBoldTrait},
    {"TimesNewRomanPSMT", "Times New Roman", "Times New Roman", "DejaVuSerif.ttf", 0},
    {"TimesNewRomanPS-BoldMT", "Times New Roman Bold", "Times New Roman", "DejaVuSerif-Bold.ttf", kBoldTrait},
    {"Menlo-Regular", "Menlo Regular", "Menlo", "DejaVuSansMono.ttf", kMonoSpaceTrait},
    {"Menlo-Bold", "Menlo Bold", "Menlo", "DejaVuSansMono-Bold.ttf", kMonoSpaceTrait | kBoldTrait},
    {"DejaVuSans", "DejaVu Sans", "DejaVu Sans", "DejaVuSans.ttf", 0},
    {"DejaVuSans-Bold", "DejaVu Sans Bold", "DejaVu Sans", "DejaVuSans-Bold.ttf", kBoldTrait},
    {"DejaVuSerif", "DejaVu Serif", "DejaVu Serif", "DejaVuSerif.ttf", 0},
    {"DejaVuSerif-Bold", "DejaVu Serif Bold", "DejaVu Serif", "DejaVuSerif-Bold.ttf", kBoldTrait},
    {"DejaVuSansMono", "DejaVu Sans Mono", "DejaVu Sans Mono", "DejaVuSansMono.ttf", kMonoSpaceTrait},
    {"DejaVuSansMono-Bold", "DejaVu Sans Mono Bold", "DejaVu Sans Mono", "DejaVuSansMono-Bold.ttf",
     kMonoSpaceTrait | kBoldTrait},
};

// FreeType's library object: made once, kept for the process. Opening and
// closing faces goes through its lock; each face has its own for glyph
// access.
std::mutex g_library_mu;
// The initialiser runs once, so a failed start leaves null for the rest of the process and each
// later Open answers null.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// One opened font file. Metrics are kept in font units; points come from
// scaling by size / units per em.
class FontFile {
 public:
  static std::shared_ptr<FontFile> Open(const std::string& path) {
    std::scoped_lock lock(g_library_mu);
    FT_Library lib = Library();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, path.c_str(), 0, &face) != 0) return nullptr;
    // Metrics are read unscaled and divided by units per em, so a bitmap-only face or one with 0
    // units cannot be used.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    return std::shared_ptr<FontFile>(new FontFile(face));
  }

  // Takes the library lock, so the last reference to a file must not be dropped by code that
  // already holds it.
  ~FontFile() {
    std::scoped_lock lock(g_library_mu);
    FT_Done_Face(face_);
  }

  double units_per_em() const { return units_per_em_; }
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }  // positive
  int line_gap() const { return line_gap_; }

  Glyph GlyphFor(char32_t c) const {
    std::scoped_lock lock(mu_);
    const FT_UInt g = FT_Get_Char_Index(face_, c);
    // Index 0 is FreeType's answer for an unmapped character. Indices from 0xFFFF up also become
    // 0: they would collide with kNullGlyph or be cut to 16 bits, as 70000 would turn into 4464.
    return g >= kNullGlyph ? 0 : static_cast<Glyph>(g);
  }

  int Advance(Glyph g) const {
    std::scoped_lock lock(mu_);
    if (auto it = advances_.find(g); it != advances_.end()) return it->second;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    // A failed read is kept as 0 too, so FreeType is asked once per glyph. The lock covers the map
    // as well as the face.
    advances_.emplace(g, static_cast<int>(advance));
    return static_cast<int>(advance);
  }

  int Kerning(Glyph left, Glyph right) const {
    if (!has_kerning_) return 0;
    std::scoped_lock lock(mu_);
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(face_, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
    return static_cast<int>(k.x);
  }

  // bearing x, top, width, height in font units.
  std::array<long, 4> Box(Glyph g) const {
    std::scoped_lock lock(mu_);
    // Loading overwrites the face's single glyph slot, so the lock must last until the four
    // numbers are copied out.
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE) != 0) return {0, 0, 0, 0};
    const FT_Glyph_Metrics& m = face_->glyph->metrics;
    return {m.horiBearingX, m.horiBearingY, m.width, m.height};
  }

 private:
  // FreeType gives the descender as a negative number; it is stored positive. The line gap is what
  // the line height leaves over: height 2400, ascender 1901 and descender -483 give 16, and a
  // negative result becomes 0.
  explicit FontFile(FT_Face face)
      : face_(face),
        units_per_em_(face->units_per_EM),
        ascender_(face->ascender),
        descender_(-face->descender),
        line_gap_(std::max(0, face->height - face->ascender + face->descender)),
        has_kerning_(FT_HAS_KERNING(face)) {}

  FT_Face face_;
  double units_per_em_;
  int ascender_;
  int descender_;
  int line_gap_;
  bool has_kerning_;
  mutable std::mutex mu_;
  mutable std::unordered_map<Glyph, int> advances_;
};

// Folds A to Z alone, whatever the locale. Strings of different length are unequal.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

struct Face {
  std::string postscript;
  std::string full;
  std::string family;
  std::uint32_t traits = 0;
  // Non-null in the faces InstalledFaces builds, which is why Font uses it unchecked. Faces over
  // one file share it, and with it the advance cache.
  std::shared_ptr<FontFile> file;
  std::string path;
};

namespace {

struct Registry {
  std::string dir = kDefaultFontDirectory;
  bool loaded = false;
  std::vector<std::shared_ptr<const Face>> faces;  // the installed ones, in catalogue order
};

std::mutex g_registry_mu;
Registry& TheRegistry() {
  static auto* r = new Registry();
  return *r;
}

// Returns a copy of the list, so callers scan it without the lock and their faces stay alive when
// the folder is changed meanwhile.
std::vector<std::shared_ptr<const Face>> InstalledFaces() {
  std::scoped_lock lock(g_registry_mu);
  Registry& r = TheRegistry();
  if (!r.loaded) {
    // Set before the files are tried: a folder without fonts is not searched again until
    // SetFontDirectoryForTesting clears the flag.
    r.loaded = true;
    std::unordered_map<std::string, std::shared_ptr<FontFile>> files;
    for (const CatalogueEntry& e : kCatalogue) {
      const std::string path = r.dir + "/" + e.file;
      // A file that fails to open stays in the map as null, so further entries naming it are
      // skipped without a second try.
      auto [it, fresh] = files.try_emplace(path);
      if (fresh) it->second = FontFile::Open(path);
      if (!it->second) continue;
      r.faces.push_back(std::make_shared<const Face>(Face{e.postscript, e.full, e.family, e.traits, it->second, path}));
    }
  }
  return r.faces;
}

// NaN also fails the comparison and gets the default.
double SizeOrDefault(double size) { return size > 0 ? size : kDefaultSize; }

FontRef Make(const std::shared_ptr<const Face>& face, double size) {
  return face ? std::make_shared<const Font>(face, SizeOrDefault(size)) : nullptr;
}

// Both family and traits must match exactly: Menlo with traits 0 finds nothing, since its regular
// face carries the monospace trait.
std::shared_ptr<const Face> FindFace(const std::vector<std::shared_ptr<const Face>>& faces,
                                     std::string_view family, std::uint32_t traits) {
  for (const auto& f : faces) {
    if (f->family == family && f->traits == traits) return f;
  }
  return nullptr;
}

// Falls back to the first face that loaded when the system's regular one did not; null when none
// did.
std::shared_ptr<const Face> Substitute(const std::vector<std::shared_ptr<const Face>>& faces) {
  if (auto f = FindFace(faces, kSystemFamily, 0)) return f;
  return faces.empty() ? nullptr : faces.front();
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

Font::Font(std::shared_ptr<const Face> face, double size) : face_(std::move(face)), size_(size) {}

const std::string& Font::PostScriptName() const { return face_->postscript; }
const std::string& Font::FullName() const { return face_->full; }
const std::string& Font::FamilyName() const { return face_->family; }
const std::string& Font::FilePath() const { return face_->path; }
std::uint32_t Font::SymbolicTraits() const { return face_->traits; }

// Font units times size over units per em: 1901 units at 12 points and 2048 per em come to about
// 11.14 points.
double Font::Ascent() const { return face_->file->ascender() * size_ / face_->file->units_per_em(); }
double Font::Descent() const { return face_->file->descender() * size_ / face_->file->units_per_em(); }
double Font::Leading() const { return face_->file->line_gap() * size_ / face_->file->units_per_em(); }

Glyph Font::GlyphForCharacter(char32_t c) const { return face_->file->GlyphFor(c); }

double Font::Advance(Glyph glyph) const {
  // The marker is no index in the font file, so it must not reach FreeType.
  if (glyph == kNullGlyph) return 0;
  return face_->file->Advance(glyph) * size_ / face_->file->units_per_em();
}

double Font::Kerning(Glyph left, Glyph right) const {
  if (left == kNullGlyph || right == kNullGlyph) return 0;
  return face_->file->Kerning(left, right) * size_ / face_->file->units_per_em();
}

GlyphBox Font::BoundingBox(Glyph glyph) const {
  if (glyph == kNullGlyph) return {};
  const auto [x, top, w, h] = face_->file->Box(glyph);
  const double scale = size_ / face_->file->units_per_em();
  // The file gives the top edge and the height, so the bottom is their difference: top 1000 and
  // height 1400 put y at -400 units, below the baseline.
  return {x * scale, (top - h) * scale, w * scale, h * scale};
}

FontRef CreateWithName(std::string_view name, double size) {
  const auto faces = InstalledFaces();
  for (const auto& f : faces) {
    if (EqualFoldASCII(f->postscript, name) || EqualFoldASCII(f->full, name)) return Make(f, size);
  }
  return Make(Substitute(faces), size);
}

FontRef CreateWithFamily(std::string_view family, double size) {
  const auto faces = InstalledFaces();
  for (const auto& f : faces) {
    // The monospace trait is not tested, so Menlo-Regular counts as a regular face.
    if (EqualFoldASCII(f->family, family) && (f->traits & (kBoldTrait | kItalicTrait)) == 0) return Make(f, size);
  }
  return Make(Substitute(faces), size);
}

// Uses no substitute: if the wanted system face did not load, the answer is null even when others
// did.
FontRef CreateUIFont(UIFontType type, double size) {
  const auto faces = InstalledFaces();
  return Make(FindFace(faces, kSystemFamily, type == UIFontType::kEmphasizedSystem ? kBoldTrait : 0), size);
}

FontRef CopyWithSymbolicTraits(const FontRef& font, std::uint32_t value, std::uint32_t mask) {
  if (!font) return nullptr;
  // Bits outside mask come from the font, those inside from value. Menlo-Regular (0x400) with
  // value and mask 0x2 wants 0x402, which is Menlo-Bold.
  const std::uint32_t wanted = (font->SymbolicTraits() & ~mask) | (value & mask);
  return Make(FindFace(InstalledFaces(), font->FamilyName(), wanted), font->Size());
}

std::vector<std::string> FamilyNames() {
  std::vector<std::string> out;
  for (const auto& f : InstalledFaces()) {
    if (std::ranges::find(out, f->family) == out.end()) out.push_back(f->family);
  }
  return out;
}

bool IsValidUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // Negative is utf8proc's error code. Stopping at 0 as well keeps the loop from standing still.
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::optional<Line> CreateLine(std::string_view text, const FontRef& font) {
  if (!font || !IsValidUTF8(text)) return std::nullopt;
  Line line;
  std::vector<std::shared_ptr<const Face>> cascade;  // read once, on the first missing glyph
  bool cascade_read = false;
  double pen = 0;
  Run* run = nullptr;
  const auto* base = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t c = 0;
    const auto n = utf8proc_iterate(base + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    const auto ch = static_cast<char32_t>(c);
    FontRef use = font;
    // kNullGlyph is not 0, so a control skips the cascade and stays with the asked font.
    Glyph glyph = IsControl(ch) ? kNullGlyph : font->GlyphForCharacter(ch);
    if (glyph == 0) {
      if (!cascade_read) {
        cascade = InstalledFaces();
        cascade_read = true;
      }
      for (const auto& face : cascade) {
        if (face.get() == &font->face() || face->file->GlyphFor(ch) == 0) continue;
        use = Make(face, font->Size());
        glyph = use->GlyphForCharacter(ch);
        break;
      }
    }
    // Compares faces, not Font objects: the cascade makes a new Font for each character, and
    // comparing those would split neighbours of one face into separate runs.
    if (!run || &run->font->face() != &use->face()) {
      line.runs.push_back(Run{use, {}, {}, {}, 0});
      // Taken anew after each push_back, which may move the runs.
      run = &line.runs.back();
    } else if (!run->glyphs.empty()) {
      // Kerning applies inside a run and goes in before the glyph's position is noted. For "AV"
      // with advances of 1401 and a kerning of -131, V starts at 1270 and the line is 2671 wide.
      pen += run->font->Kerning(run->glyphs.back(), glyph);
    }
    const double start = pen;
    pen += use->Advance(glyph);
    run->glyphs.push_back(glyph);
    run->positions.push_back(start);
    run->offsets.push_back(at);
    run->width = pen - run->positions.front();
    at += static_cast<std::size_t>(n);
  }
  line.width = pen;
  for (const Run& r : line.runs) {
    line.ascent = std::max(line.ascent, r.font->Ascent());
    line.descent = std::max(line.descent, r.font->Descent());
    line.leading = std::max(line.leading, r.font->Leading());
  }
  return line;
}

// Clears the list so the next lookup reloads. Fonts made earlier keep their own faces and go on
// working.
void SetFontDirectoryForTesting(std::string dir) {
  std::scoped_lock lock(g_registry_mu);
  Registry& r = TheRegistry();
  r.dir = dir.empty() ? kDefaultFontDirectory : std::move(dir);
  r.loaded = false;
  r.faces.clear();
}

}  // namespace macshim::coretext
