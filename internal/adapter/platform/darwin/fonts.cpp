/*
 * Resolves generic font words and measures single lines of text, both behind memoising caches, and
 * installs the two as the process-wide services.
 */
#include "internal/adapter/platform/darwin/fonts.hpp"

#include <algorithm>
#include <string>

#include "internal/adapter/platform/darwin/text_native.hpp"

namespace mivo::platform::darwin {

fontgeneric::Families DarwinFamilies() { return {"Helvetica Neue", "Times New Roman", "Menlo"}; }

// The callback owns its copy of the families, so the cache never refers to the constructor's
// argument.
NSFontResolver::NSFontResolver(fontgeneric::Families families)
    : cache_([families = std::move(families)](std::string_view name) { return families.Resolve(name); }) {}

std::string NSFontResolver::Resolve(std::string_view name) { return cache_.Resolve(name); }

derrors::Result<ports::TextMetrics> MeasureText(std::string_view text, std::string_view family, double size,
                                                bool bold) {
  // The native side reads C strings: a NUL would cut the text short.
  std::string native_text(text);
  // Removing the NULs keeps what follows them: a, NUL, b is measured as "ab", where the C string
  // alone would end after "a".
  std::erase(native_text, '\0');
  std::string native_family(family);
  std::erase(native_family, '\0');
  double width = 0, height = 0;
  // A refusal becomes an error before width and height are read.
  if (!MivoMeasureText(native_text.c_str(), native_family.c_str(), bold, &width, &height, size)) {
    return derrors::Failf(derrors::kInternal, "CoreText could not measure the text");
  }
  return ports::TextMetrics{width, height};
}

std::shared_ptr<fontcache::Measurer> NewTextMeasurer() { return std::make_shared<fontcache::Measurer>(&MeasureText); }

void InstallFontServices() {
  ports::SetFontResolver(std::make_shared<NSFontResolver>(DarwinFamilies()));
  ports::SetTextMeasurer(NewTextMeasurer());
}

}  // namespace mivo::platform::darwin
