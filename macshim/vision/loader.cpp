// Finds and loads the recognition engine module once per process: the path
// in MACSHIM_VISION_ENGINE, else the module beside the running program,
// else where the build put it.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "macshim/vision/engine.hpp"

namespace macshim::vision::engine {

namespace {

constexpr const char* kModuleName = "libmacshim_vision_engine.so";

std::vector<std::string> Candidates() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("MACSHIM_VISION_ENGINE"); env != nullptr && *env != '\0') out.emplace_back(env);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back((exe.parent_path() / kModuleName).string());
#ifdef MACSHIM_VISION_ENGINE_PATH
  out.emplace_back(MACSHIM_VISION_ENGINE_PATH);
#endif
  return out;
}

}  // namespace

const Api* Load(std::string* error) {
  static std::once_flag once;
  static const Api* api = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    failure = "the text recognition engine was not found";
    for (const std::string& path : Candidates()) {
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) continue;
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        failure = "the text recognition engine could not be loaded: " + std::string(why != nullptr ? why : path);
        continue;
      }
      auto entry = reinterpret_cast<const Api* (*)()>(dlsym(handle, kEntrySymbol));
      const Api* found = entry != nullptr ? entry() : nullptr;
      if (found == nullptr || found->version != kVersion || found->recognize == nullptr) {
        failure = "the text recognition engine at " + path + " does not fit this build";
        dlclose(handle);
        continue;
      }
      api = found;  // the module stays loaded for the process's life
      return;
    }
  });
  if (api == nullptr && error != nullptr) *error = failure;
  return api;
}

}  // namespace macshim::vision::engine
