/*
 * Picks default paths for the two plug-in libraries, opens them and fills a table of function
 * addresses in the order of kExports. Both libraries are opened before the first symbol is looked
 * up. The first failure ends the loading with a message, and entries filled before it stay in the
 * table.
 */
#include "plughost/plugin_loader.hpp"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "plughost/dynamic_library.hpp"

namespace plughost {

PluginPaths default_plugin_paths() {
  const std::string here = executable_directory();
  // Beside the host first, as in a game's folder; then an installed tree's
  // folder of its own; then the build tree's lib/ beside bin/.
  std::string folder;
  std::error_code error;
  // Only SONVEL is looked for; the folder that has it serves for PELVAR too, so the default pair
  // comes from one place.
  for (const std::string& candidate : {here + "/", here + "/" PLUGHOST_INSTALLED_PLUGIN_DIR "/"}) {
    if (std::filesystem::exists(candidate + "SONVEL" + kLibrarySuffix, error)) {
      folder = candidate;
      break;
    }
  }
  // Taken without a look at the disk: if nothing is there, load_plugins reports it when it opens
  // the file.
  if (folder.empty()) folder = here + "/../lib/";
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
