/*
 * Asks each vocabulary's owner for its PlatformSupport and passes the three results to
 * parity::Join, keeping no state between calls.
 */
#include "internal/supportref/supportref.hpp"

#include "internal/config/loader/inert.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::supportref {

parity::Declaration ConfigWords() { return loader::PlatformSupport(); }

parity::Declaration Declaration() {
  return parity::Join({ConfigWords(), modecmd::PlatformSupport(), action::PlatformSupport()});
}

}  // namespace mivo::supportref
