# What `cmake --install` puts in a tree: the tools in bin/, the platform
# library in lib/ under its versioned name, the plug-ins in their own folder,
# the hosts' C headers, and a pkg-config file and a CMake package that give a
# host the include folder and the plug-in folder. Every path inside the tree is
# relative to the file that holds it.
include(CMakePackageConfigHelpers)

foreach(tool sonvel pelvar dpmx plughost)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${SONVEL_PELVAR_BIN_TO_LIB}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# A DLL is a runtime file: it goes beside the programs.
install(TARGETS platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                         RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                         ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

foreach(plugin SONVEL PELVAR)
  if(TARGET ${plugin})
    set_target_properties(${plugin} PROPERTIES INSTALL_RPATH
                                               "$ORIGIN/${SONVEL_PELVAR_PLUGINS_TO_LIB}")
    install(TARGETS ${plugin} LIBRARY DESTINATION ${SONVEL_PELVAR_PLUGIN_INSTALL_DIR}
                              RUNTIME DESTINATION ${SONVEL_PELVAR_PLUGIN_INSTALL_DIR})
  endif()
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/sonvel_pelvar
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The names the package files spell out.
get_target_property(platform_name platform OUTPUT_NAME)
set(SONVEL_PELVAR_PLATFORM_LIBRARY ${platform_name})
set(SONVEL_PELVAR_PLATFORM_SONAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}${platform_name}${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
set(SONVEL_PELVAR_PLUGIN_SUFFIX ${CMAKE_SHARED_LIBRARY_SUFFIX})

install_relative_path(SONVEL_PELVAR_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_LIBDIR}/pkgconfig .)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonvel_pelvar.pc.in
               ${CMAKE_BINARY_DIR}/package/sonvel_pelvar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/sonvel_pelvar.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sonvel_pelvar)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/sonvel_pelvarConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/sonvel_pelvarConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR SONVEL_PELVAR_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/sonvel_pelvarConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/sonvel_pelvarConfig.cmake
              ${CMAKE_BINARY_DIR}/package/sonvel_pelvarConfigVersion.cmake
        DESTINATION ${package_dir})
