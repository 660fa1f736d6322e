#pragma once
// Loads the two plug-ins as the host does: each shared library by its path, and
// every export by the name a script calls it by, through export_symbol.

#include <array>
#include <optional>
#include <string>

#include "plughost/export_names.hpp"

namespace plughost {

struct PluginPaths {
  std::string sonvel;
  std::string pelvar;
};

struct LoadedPlugins {
  std::array<ExportFn, kExports.size()> exports{};  // in the order of kExports
};

// An error text naming the library or export that failed, or nothing. The
// libraries stay loaded until the process ends: a plug-in's clock may still
// have a timer pending, and unloading releases nothing a plug-in holds anyway.
std::optional<std::string> load_plugins(const PluginPaths& paths, LoadedPlugins& out);

// Where the plug-ins are looked for when no path is given, beside the running
// executable: the installed tree's plug-in folder (bin/plughost finds
// lib/sonvel_pelvar/plugins/SONVEL.so), else ../lib (build/lib/SONVEL.so).
PluginPaths default_plugin_paths();

}  // namespace plughost
