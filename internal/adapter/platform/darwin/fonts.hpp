// The platform's font services: the generic family words resolved to the
// platform's families, and one line of text measured by the native text
// measurer, both memoised (fontcache). The daemon installs them once at
// start-up, before the overlay starts; until then the process-wide services
// of ports/text.hpp stay inert.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/adapter/platform/fontcache/fontcache.hpp"
#include "internal/adapter/platform/fontgeneric/fontgeneric.hpp"
#include "internal/ports/text.hpp"

namespace mivo::platform::darwin {

// Sans, serif and mono on this platform.
fontgeneric::Families DarwinFamilies();

// The installed resolver: the generic words through a memoising Resolver.
class NSFontResolver : public ports::FontResolver {
 public:
  explicit NSFontResolver(fontgeneric::Families families);
  std::string Resolve(std::string_view name) override;

 private:
  fontcache::Resolver cache_;
};

// One line measured natively: INTERNAL "CoreText could not measure the text"
// when the native measurer refuses (a size not above 0, text that is not
// UTF-8, no font at all). NUL characters take no room and are left out.
derrors::Result<ports::TextMetrics> MeasureText(std::string_view text, std::string_view family, double size,
                                                bool bold);

// A memoising measurer over MeasureText.
std::shared_ptr<fontcache::Measurer> NewTextMeasurer();

// Installs the resolver over DarwinFamilies and the measurer process-wide.
void InstallFontServices();

}  // namespace mivo::platform::darwin
