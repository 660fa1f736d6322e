# Where an installed tree keeps its parts, below its prefix. The plug-ins are
# modules a host loads by path, not libraries to link against: they get a
# folder of their own, off the linker's search path and away from other
# packages' files, and pkg-config and the CMake package tell a host where it is.
include(GNUInstallDirs)
set(SONVEL_PELVAR_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/sonvel_pelvar/plugins)

# Installed binaries find what they need relative to themselves, so a tree can
# be moved as a whole.
function(install_relative_path variable from to)
  file(RELATIVE_PATH path /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" path "${path}")
  set(${variable} ${path} PARENT_SCOPE)
endfunction()
install_relative_path(SONVEL_PELVAR_BIN_TO_LIB ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
install_relative_path(SONVEL_PELVAR_BIN_TO_PLUGINS ${CMAKE_INSTALL_BINDIR}
                      ${SONVEL_PELVAR_PLUGIN_INSTALL_DIR})
install_relative_path(SONVEL_PELVAR_PLUGINS_TO_LIB ${SONVEL_PELVAR_PLUGIN_INSTALL_DIR}
                      ${CMAKE_INSTALL_LIBDIR})
