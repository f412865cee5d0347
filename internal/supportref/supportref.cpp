#include "internal/supportref/supportref.hpp"

#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::supportref {

parity::Declaration ConfigWords() {
  // The configuration package does not declare its option words yet; until it
  // does, no option carries platform information and every hook event reads
  // as undeclared.
  return {};
}

parity::Declaration Declaration() {
  return parity::Join({ConfigWords(), modecmd::PlatformSupport(), action::PlatformSupport()});
}

}  // namespace mivo::supportref
