#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string_view>

#include "plughost/dynamic_library.hpp"

namespace plughost {

const char* const kLibrarySuffix = ".so";

std::optional<void*> open_library(const std::string& path, std::string* error) {
  // A name without a slash would be searched on the library path; the host
  // means the file it was told of.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error != nullptr) *error = why != nullptr ? why : "unknown error";
    return std::nullopt;
  }
  return handle;
}

void* library_symbol(void* library, const std::string& symbol) {
  dlerror();
  return dlsym(library, symbol.c_str());
}

std::string executable_directory() {
  char path[PATH_MAX + 1] = {};
  ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) {
    return ".";
  }
  std::string_view full(path, static_cast<std::size_t>(length));
  std::size_t slash = full.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(full.substr(0, slash));
}

bool shared_platform_present() { return true; }

}  // namespace plughost
