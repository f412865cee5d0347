#include "internal/ipcwire/wire.hpp"

#include <utility>

namespace mivo::ipcwire {

Response OkResponse(std::string message, std::optional<std::string> data) {
  Response r;
  r.success = true;
  r.message = std::move(message);
  r.code = std::string(kCodeOK);
  r.data = std::move(data);
  return r;
}

Response Refusal(std::string message, std::string_view code) {
  Response r;
  r.success = false;
  r.message = std::move(message);
  r.code = std::string(code);
  return r;
}

}  // namespace mivo::ipcwire
