/*
 * Keeps one font resolver and one text measurer for the whole process, each in its own slot. The
 * free functions at the end fetch the current implementation from a slot and forward the call to
 * it, so a replacement takes effect from the next fetch.
 */
#include "internal/ports/text.hpp"

#include <mutex>
#include <shared_mutex>

namespace mivo::ports {
namespace {

class PassThroughResolver final : public FontResolver {
 public:
  std::string Resolve(std::string_view name) override { return std::string(name); }
};

class UnsupportedMeasurer final : public TextMeasurer {
 public:
  derrors::Result<TextMetrics> Measure(std::string_view, std::string_view, double, bool) override {
    return derrors::Fail(derrors::New(derrors::kNotSupported, "text measurement is not available on this platform"));
  }
};

// One replaceable implementation behind a reader-writer lock. Readers copy
// the pointer and call it after releasing the lock.
template <class T, class Default>
class Slot {
 public:
  void Set(std::shared_ptr<T> impl) {
    // Swapping null for the default keeps impl_ non-null at all times, which is why callers use
    // the result of Get unchecked.
    if (!impl) impl = std::make_shared<Default>();
    std::unique_lock lock(mu_);
    impl_ = std::move(impl);
  }
  // Returning a copy of the pointer keeps an implementation alive until its running call ends,
  // even if Set replaces it meanwhile.
  std::shared_ptr<T> Get() {
    std::shared_lock lock(mu_);
    return impl_;
  }

 private:
  std::shared_mutex mu_;
  std::shared_ptr<T> impl_ = std::make_shared<Default>();
};

Slot<FontResolver, PassThroughResolver>& ResolverSlot() {
  // Created on first use, with initialization that C++ makes thread-safe.
  static auto* slot = new Slot<FontResolver, PassThroughResolver>();  // never destroyed: used until exit
  return *slot;
}

Slot<TextMeasurer, UnsupportedMeasurer>& MeasurerSlot() {
  static auto* slot = new Slot<TextMeasurer, UnsupportedMeasurer>();
  return *slot;
}

}  // namespace

void SetFontResolver(std::shared_ptr<FontResolver> resolver) { ResolverSlot().Set(std::move(resolver)); }

std::string ResolveFont(std::string_view name) { return ResolverSlot().Get()->Resolve(name); }

void SetTextMeasurer(std::shared_ptr<TextMeasurer> measurer) { MeasurerSlot().Set(std::move(measurer)); }

derrors::Result<TextMetrics> MeasureText(std::string_view text, std::string_view family, double size, bool bold) {
  return MeasurerSlot().Get()->Measure(text, family, size, bold);
}

}  // namespace mivo::ports
