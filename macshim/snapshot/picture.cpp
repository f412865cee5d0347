/*
 * Turns a Picture into a flat byte string and back, so that it can cross to another process.
 * EncodePicture writes a 20-byte header (magic, width, height, operation count) and then each
 * operation in a fixed field order that DecodePicture must read in exactly the same way. Numbers
 * are copied in the machine's own byte order, so both ends have to run on the same kind of
 * machine. Limits are enforced on decoding alone.
 */
#include "macshim/snapshot/picture.hpp"

#include <cstring>

namespace macshim::snapshot {
namespace {

constexpr char kMagic[4] = {'M', 'S', 'P', '1'};
constexpr std::size_t kMaxText = 4096;  // a font file path
constexpr int kMaxSide = 8192;

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Walks the input with a cursor that moves only after a successful read. at_ never passes the end,
// so the subtraction in each length check cannot wrap around.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <typename T>
  bool Get(T& value) {
    if (in_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&value, in_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool Bytes(std::size_t n, std::string& out) {
    if (in_.size() - at_ < n) return false;
    out.assign(in_.substr(at_, n));
    at_ += n;
    return true;
  }
  std::size_t left() const { return in_.size() - at_; }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

}  // namespace

std::string EncodePicture(const Picture& picture) {
  std::string out(kMagic, sizeof kMagic);
  Put<std::int32_t>(out, picture.width);
  Put<std::int32_t>(out, picture.height);
  Put<std::uint64_t>(out, picture.ops.size());
  for (const PictureOp& op : picture.ops) {
    // An operation takes 49 bytes plus its text: 1 for the kind, 40 for five doubles, 4 for the
    // glyph and 4 for the text length.
    Put<std::uint8_t>(out, static_cast<std::uint8_t>(op.kind));
    for (double a : op.a) Put<double>(out, a);
    Put<std::uint32_t>(out, op.glyph);
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(op.text.size()));
    out += op.text;
  }
  return out;
}

std::expected<Picture, std::string> DecodePicture(std::string_view bytes) {
  Reader in(bytes);
  std::string magic;
  if (!in.Bytes(sizeof kMagic, magic) || magic != std::string_view(kMagic, sizeof kMagic)) {
    return std::unexpected("not a picture");
  }
  Picture p;
  std::uint64_t count = 0;
  if (!in.Get(p.width) || !in.Get(p.height) || !in.Get(count)) return std::unexpected("the picture is cut short");
  if (p.width <= 0 || p.height <= 0 || p.width > kMaxSide || p.height > kMaxSide) {
    return std::unexpected("the picture has no size or is larger than 8192 pixels on a side");
  }
  constexpr std::size_t kOpBytes = 1 + 5 * sizeof(double) + 2 * sizeof(std::uint32_t);
  // Every operation needs at least 49 bytes, so with 100 bytes left a count of 3 is refused.
  // Checking before reserve keeps a false count from asking for huge memory.
  if (count > in.left() / kOpBytes) return std::unexpected("the picture is cut short");
  p.ops.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    PictureOp op{};
    std::uint32_t text = 0;
    if (!in.Get(kind)) return std::unexpected("the picture is cut short");
    // kLineCap is the last kind; one added after it is refused until this bound moves too.
    if (kind > static_cast<std::uint8_t>(PictureOp::Kind::kLineCap)) return std::unexpected("unknown operation");
    op.kind = static_cast<PictureOp::Kind>(kind);
    for (double& a : op.a) {
      if (!in.Get(a)) return std::unexpected("the picture is cut short");
    }
    if (!in.Get(op.glyph) || !in.Get(text)) return std::unexpected("the picture is cut short");
    if (text > kMaxText) return std::unexpected("an operation's text is too long");
    if (!in.Bytes(text, op.text)) return std::unexpected("the picture is cut short");
    p.ops.push_back(std::move(op));
  }
  // The input must end with the last operation, so a wrong count shows up as an error and not as a
  // shortened picture.
  if (in.left() != 0) return std::unexpected("bytes after the picture");
  return p;
}

}  // namespace macshim::snapshot
