#include "plughost/plugin_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string_view>

namespace plughost {
namespace {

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

}  // namespace

PluginPaths default_plugin_paths() {
  const std::string here = executable_directory();
  // An installed tree keeps the plug-ins in a folder of their own; the build
  // tree has them in lib/ beside bin/.
  std::string folder = here + "/" PLUGHOST_INSTALLED_PLUGIN_DIR "/";
  if (access((folder + "SONVEL.so").c_str(), F_OK) != 0) folder = here + "/../lib/";
  return {folder + "SONVEL.so", folder + "PELVAR.so"};
}

std::optional<std::string> load_plugins(const PluginPaths& paths, LoadedPlugins& out) {
  const std::string* pathOf[] = {&paths.sonvel, &paths.pelvar};
  void* handles[2] = {};
  for (int plugin = 0; plugin < 2; ++plugin) {
    // A name without a slash would be searched on the library path; the host
    // means the file it was told of.
    std::string path = *pathOf[plugin];
    if (path.find('/') == std::string::npos) {
      path = "./" + path;
    }
    handles[plugin] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handles[plugin] == nullptr) {
      const char* why = dlerror();
      return "cannot load " + *pathOf[plugin] + ": " + (why ? why : "unknown error");
    }
  }
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    const ExportName& name = kExports[i];
    int plugin = name.plugin == Plugin::Sonvel ? 0 : 1;
    std::string symbol = export_symbol(name.name);
    dlerror();
    void* address = dlsym(handles[plugin], symbol.c_str());
    if (address == nullptr) {
      return *pathOf[plugin] + " has no export '" + std::string(name.name) + "' (symbol " + symbol +
             ")";
    }
    ExportFn function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    out.exports[i] = function;
  }
  return std::nullopt;
}

}  // namespace plughost
