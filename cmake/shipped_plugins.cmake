# The two DLLs a user copies beside the host, dist/SONVEL.dll and
# dist/PELVAR.dll. Each is its plug-in's own sources, the archive reader's and
# the memory blocks', and the composition of the system's calls that its
# plug-in makes (platform/src/win32/shipped/), compiled anew for it: no
# simulated platform, no sinks, no settings, and nothing of the other
# plug-in's services. They are built with the win32 thread model's compiler
# (cmake/win32_thread_model.sh), for Windows XP and later, stripped (the debug
# information goes to dist-debug/, with a link to it left in the DLL) and
# versioned.

set(SHIPPED_PRODUCT "SONVEL and PELVAR")
set(SHIPPED_SONVEL_DESCRIPTION "SONVEL: background music from Standard MIDI Files")
set(SHIPPED_PELVAR_DESCRIPTION "PELVAR: sound effects from WAVE files")
set(win32_dir ${CMAKE_SOURCE_DIR}/platform/src/win32)
set(SHIPPED_SONVEL_PLATFORM ${win32_dir}/win32_midi_out.cpp ${win32_dir}/win32_timer.cpp
                            ${win32_dir}/shipped/sonvel_platform.cpp)
set(SHIPPED_PELVAR_PLATFORM ${win32_dir}/win32_direct_sound.cpp
                            ${win32_dir}/shipped/pelvar_platform.cpp)
# Compiled into both: the checks that our records agree with the system's.
set(SHIPPED_CHECKS ${win32_dir}/types_agree.cpp)
set(SHIPPED_DEBUG_DIR ${CMAKE_BINARY_DIR}/dist-debug)
set(SHIPPED_WINDOWS_VERSION 0x0501)

# The sources of an object library, as absolute paths.
function(sources_of target out)
  get_target_property(files ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(absolute)
  foreach(source ${files})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    list(APPEND absolute ${path})
  endforeach()
  set(${out} ${absolute} PARENT_SCOPE)
endfunction()

# add_shipped_plugin(NAME EXPORTS_SOURCE CORE_SOURCES): the target NAME_dist.
function(add_shipped_plugin name exports_source core_sources)
  sources_of(archive_core archive_sources)
  sources_of(memory_core memory_sources)
  set(version_rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  set(version_object ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc.obj)
  set(SHIPPED_NAME ${name})
  set(SHIPPED_DESCRIPTION ${SHIPPED_${name}_DESCRIPTION})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/shipped_version.rc.in ${version_rc} @ONLY)
  # windres alone, without the compile options every other language gets.
  add_custom_command(OUTPUT ${version_object}
                     COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${version_rc} -o ${version_object}
                     DEPENDS ${version_rc}
                     COMMENT "Compiling the version resource of ${name}.dll")

  set(target ${name}_dist)
  add_library(${target} SHARED ${exports_source} ${core_sources} ${archive_sources}
                               ${memory_sources} ${SHIPPED_${name}_PLATFORM} ${SHIPPED_CHECKS}
                               ${version_object})
  target_include_directories(${target} PRIVATE ${MODULES_INCLUDE_ROOT}
                                               ${CMAKE_SOURCE_DIR}/platform/include)
  # The Windows version the system's headers are read for is the oldest the
  # DLLs run on, so that they offer nothing newer (cmake/windows.cmake).
  set_target_properties(${target} PROPERTIES SHIPPED_WINDOWS_VERSION ${SHIPPED_WINDOWS_VERSION})
  target_link_libraries(${target} PRIVATE winmm dsound)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set(launcher ${CMAKE_SOURCE_DIR}/cmake/win32_thread_model.sh)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} ARCHIVE_OUTPUT_NAME ${target}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dist
    CXX_COMPILER_LAUNCHER ${launcher} CXX_LINKER_LAUNCHER ${launcher}
    DEFINE_SYMBOL "")

  set(debug_file ${SHIPPED_DEBUG_DIR}/${name}.dll.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHIPPED_DEBUG_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${target}>
    COMMENT "Stripping ${name}.dll; its debug information is ${debug_file}")
endfunction()
