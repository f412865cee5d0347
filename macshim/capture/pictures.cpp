#include "macshim/capture/pictures.hpp"

#include <png.h>

#include <cstdio>
#include <exception>
#include <expected>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/model.hpp"
#include "macshim/desktop/picture.hpp"
#include "macshim/dispatch/startthread.hpp"

namespace macshim::capture::internal {
namespace {

// Decodes an opened picture into premultiplied RGBA, or says why it cannot
// be. Pixels that cannot be held throw std::bad_alloc.
std::expected<bitmap::ImageRef, std::string> Decode(const desktop::OpenedPicture& opened) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // On failure libpng frees its reader itself and leaves the reason.
  if (png_image_begin_read_from_stdio(&png, opened.stream) == 0) {
    return std::unexpected(std::string("cannot be decoded: ") + png.message);
  }
  // Frees libpng's reader on every way out, the throwing ones included.
  std::unique_ptr<png_image, void (*)(png_image*)> reading(&png, png_image_free);
  // The header was checked when the file was opened; this is for a file
  // rewritten in place since.
  if (!desktop::PictureSizeAllowed(png.width, png.height)) {
    return std::unexpected("is " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                           " pixels, more than a screenshot may be");
  }
  png.format = PNG_FORMAT_RGBA;
  const std::size_t stride = 4 * static_cast<std::size_t>(png.width);
  std::vector<std::uint8_t> pix(stride * png.height);
  if (png_image_finish_read(&png, nullptr, pix.data(), static_cast<png_int_32>(stride), nullptr) == 0) {
    return std::unexpected(std::string("cannot be decoded: ") + png.message);
  }
  // Straight alpha to the premultiplied alpha of the bitmap layout.
  for (std::size_t i = 0; i < pix.size(); i += 4) {
    for (int c = 0; c < 3; ++c) pix[i + c] = static_cast<std::uint8_t>(pix[i + c] * pix[i + 3] / 255);
  }
  return bitmap::ImageCreate(static_cast<int>(png.width), static_cast<int>(png.height), stride, bitmap::kBitmapRGBA,
                             std::move(pix));
}

// Tells what is wrong with a picture: a line on standard error (a
// program's log takes it in) and an entry in the desktop's log.
void Tell(const std::string& field, const std::string& path, const std::string& what, bool missing) noexcept try {
  const std::string name = field.empty() ? std::string("a screen's image") : field;
  const std::string line = "macshim: " + name + " " + path + " " + what +
                           (missing ? ": its screen shows the desktop's windows\n" : ": screenshots of its screen fail\n");
  std::fputs(line.c_str(), stderr);
  desktop::Desktop::Current().Journal("picture", {{"image", name}, {"path", path}, {"problem", what}});
} catch (const std::exception&) {
  // Nothing to tell it with.
}

class Pictures {
 public:
  // Never destroyed: a read may run on until the process ends.
  static Pictures& Get() {
    static auto* pictures = new Pictures();
    return *pictures;
  }

  void Find(const std::string& path, const std::string& field, PictureHandler done,
            const std::shared_ptr<dispatch::Queue>& deliver) noexcept;

 private:
  struct Waiter {
    PictureHandler done;
    std::shared_ptr<dispatch::Queue> deliver;
  };
  // The read of a path in flight, and the screenshots waiting for it.
  struct Read {
    std::vector<Waiter> waiters;
  };
  struct Entry {
    bitmap::ImageRef image = nullptr;  // the picture kept, decoded from the file `identity` names
    desktop::FileIdentity identity;
    std::shared_ptr<Read> read;  // none when no read is in flight
    std::string told;            // the problem told last; empty after a good read
  };
  using Reader = std::list<std::thread>::iterator;

  // Whether what is wrong is news for the entry (and then remembered as told).
  static bool News(Entry& e, const std::string& what) {
    if (e.told == what) return false;
    e.told = what;
    return true;
  }
  // Reads and decodes the picture, keeps it, and hands it to every waiter.
  void RunRead(const std::string& path, const std::string& field, Reader self) noexcept;
  // Joins the reads that have ended.
  void Reap() noexcept;

  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // by path; never erased
  std::list<std::thread> readers_;        // reads running
  std::list<std::thread> ended_;          // reads that have ended, joined by Reap
};

void Pictures::Reap() noexcept {
  std::list<std::thread> ended;
  {
    std::scoped_lock lock(mu_);
    ended.swap(ended_);
  }
  // A read that has ended returns at once.
  for (std::thread& t : ended) t.join();
}

void Pictures::Find(const std::string& path, const std::string& field, PictureHandler done,
                    const std::shared_ptr<dispatch::Queue>& deliver) noexcept {
  bool handed = false;  // done belongs to a read now, or has been called
  try {
    const auto looked = desktop::LookAtPicture(path);
    // What a new read needs, made before the lock: nothing below throws
    // once done is moved into the read.
    std::list<std::thread> slot(1);
    const Reader self = slot.begin();
    std::function<void()> body = [this, path, field, self] { RunRead(path, field, self); };
    auto read = std::make_shared<Read>();
    read->waiters.reserve(1);

    Picture now;
    bool missing = false, tell = false;
    bitmap::ImageRef dropped = nullptr;
    {
      std::scoped_lock lock(mu_);
      Entry& e = entries_[path];
      if (!looked) {
        // Nothing at the path, or nothing that could be a picture: it is
        // told at once, and whatever was kept for it goes.
        dropped = std::exchange(e.image, nullptr);
        missing = looked.error().fault == desktop::PictureFault::kMissing;
        tell = News(e, looked.error().what);
        if (!missing) now.problem = looked.error().what;
      } else if (e.image != nullptr && e.identity == *looked) {
        now.image = bitmap::ImageRetain(e.image);
      } else if (e.read != nullptr) {
        e.read->waiters.reserve(e.read->waiters.size() + 1);
        e.read->waiters.push_back({std::move(done), deliver});
        handed = true;
        return;
      } else {
        read->waiters.push_back({std::move(done), deliver});
        readers_.splice(readers_.end(), slot);
        if (dispatch::StartThread(*self, std::move(body))) {
          e.read = std::move(read);
          handed = true;
        } else {
          done = std::move(read->waiters.front().done);
          readers_.erase(self);
          now.problem = "cannot be read: there is no thread to read it on";
        }
      }
    }
    bitmap::ImageRelease(dropped);
    if (tell) Tell(field, path, looked.error().what, missing);
    if (handed) return;
    handed = true;
    done(std::move(now));
  } catch (const std::exception& e) {
    if (!handed) done(Picture{nullptr, std::string("cannot be read: ") + e.what()});
  }
}

void Pictures::RunRead(const std::string& path, const std::string& field, Reader self) noexcept {
  BeforeRead();
  Picture result;
  desktop::FileIdentity identity;
  bool missing = false;
  try {
    auto opened = desktop::OpenPicture(path);
    if (!opened) {
      missing = opened.error().fault == desktop::PictureFault::kMissing;
      result.problem = opened.error().what;
    } else {
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(opened->stream, &std::fclose);
      identity = opened->identity;
      auto decoded = Decode(*opened);
      if (decoded) {
        result.image = *decoded;
      } else {
        result.problem = decoded.error();
      }
    }
  } catch (const std::exception& e) {
    result.problem = std::string("cannot be held: ") + e.what();
  }
  const std::string what = result.problem;
  if (missing) result.problem.clear();  // its screen shows the windows

  std::shared_ptr<Read> read;
  bitmap::ImageRef dropped = nullptr;
  bool tell = false;
  {
    std::scoped_lock lock(mu_);
    Entry& e = entries_.find(path)->second;  // made by the Find that started this read
    read = std::exchange(e.read, nullptr);
    if (result.image != nullptr) {
      dropped = std::exchange(e.image, bitmap::ImageRetain(result.image));
      e.identity = identity;
      e.told.clear();
    } else {
      dropped = std::exchange(e.image, nullptr);
      tell = News(e, what);
    }
    ended_.splice(ended_.end(), readers_, self);
  }
  bitmap::ImageRelease(dropped);
  if (tell) Tell(field, path, what, missing);
  for (Waiter& w : read->waiters) {
    // Each waiter holds a reference of its own.
    Picture picture{bitmap::ImageRetain(result.image), {}};
    try {
      picture.problem = result.problem;
      auto done = std::make_shared<PictureHandler>(std::move(w.done));
      try {
        w.deliver->Async([done, picture]() mutable { (*done)(std::move(picture)); });
      } catch (const std::exception&) {
        (*done)(std::move(picture));  // no room to hand it over: answered here instead
      }
    } catch (const std::exception&) {
      w.done(std::move(picture));
    }
  }
  bitmap::ImageRelease(result.image);
  // This thread is joined on a queue, as soon as it has returned, so that
  // no ended read is left behind.
  try {
    dispatch::GlobalQueue(dispatch::Qos::kBackground)->Async([this] { Reap(); });
  } catch (const std::exception&) {
    // Joined by a later read's reaping.
  }
}

}  // namespace

void FindPicture(const std::string& path, const std::string& field, PictureHandler done,
                 const std::shared_ptr<dispatch::Queue>& deliver) noexcept {
  Pictures::Get().Find(path, field, std::move(done), deliver);
}

}  // namespace macshim::capture::internal
