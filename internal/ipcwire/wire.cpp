#include "internal/ipcwire/wire.hpp"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/ipcwire/record.hpp"

namespace mivo::ipcwire {
namespace {

std::mutex version_mu;
std::string& VersionSlot() {
  static std::string version;
  return version;
}

}  // namespace

std::string BuildVersion() {
  std::scoped_lock lock(version_mu);
  const std::string& v = VersionSlot();
  return v.empty() ? "dev" : v;
}

void SetBuildVersion(std::string version) {
  std::scoped_lock lock(version_mu);
  VersionSlot() = std::move(version);
}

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

namespace mivo::ipcwire::detail {

void AppendString(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD rather than failing the reply.
  // A request never gets here with them: its writer refuses it first
  // (ipc::EncodeCommand), since a changed request would be acted on.
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole numbers are written without a fraction ("2", not "2.0").
  if (std::trunc(value) == value && std::fabs(value) < 1e15) {
    out += std::to_string(static_cast<long long>(value));
    return;
  }
  out += nlohmann::json(value).dump();
}

}  // namespace mivo::ipcwire::detail
