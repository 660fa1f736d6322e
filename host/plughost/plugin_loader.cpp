#include "plughost/plugin_loader.hpp"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "plughost/dynamic_library.hpp"

namespace plughost {

PluginPaths default_plugin_paths() {
  const std::string here = executable_directory();
  // An installed tree keeps the plug-ins in a folder of their own; the build
  // tree has them in lib/ beside bin/.
  std::string folder = here + "/" PLUGHOST_INSTALLED_PLUGIN_DIR "/";
  std::error_code error;
  if (!std::filesystem::exists(folder + "SONVEL" + kLibrarySuffix, error)) {
    folder = here + "/../lib/";
  }
  return {folder + "SONVEL" + kLibrarySuffix, folder + "PELVAR" + kLibrarySuffix};
}

std::optional<std::string> load_plugins(const PluginPaths& paths, LoadedPlugins& out) {
  const std::string* pathOf[] = {&paths.sonvel, &paths.pelvar};
  void* handles[2] = {};
  for (int plugin = 0; plugin < 2; ++plugin) {
    std::string why;
    std::optional<void*> handle = open_library(*pathOf[plugin], &why);
    if (!handle) {
      return "cannot load " + *pathOf[plugin] + ": " + why;
    }
    handles[plugin] = *handle;
  }
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    const ExportName& name = kExports[i];
    int plugin = name.plugin == Plugin::Sonvel ? 0 : 1;
    std::string symbol = export_symbol(name.name);
    void* address = library_symbol(handles[plugin], symbol);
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
