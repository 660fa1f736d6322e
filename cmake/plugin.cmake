# add_plugin(NAME CORE EXPORTS_SOURCE): the plug-in's logic as a static core
# (tests and tools link it) with the archive reader's and the memory blocks'
# objects inside, and the deliverable as a shared library NAME.so that exports
# only its entry points.
#
# On Windows NAME is NAME.dll in lib/ on the shared platform DLL, for the host
# and the tests; NAME_dist is the deliverable, dist/NAME.dll, with its own
# copy of the platform, the archive reader, the memory blocks and the runtime
# inside.
function(add_plugin name core exports_source)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${exports_source})
  add_library(${core}_objects OBJECT ${sources})
  target_include_directories(${core}_objects PUBLIC ${MODULES_INCLUDE_ROOT}
                                                    ${CMAKE_SOURCE_DIR}/platform/include)
  set(shared_objects $<TARGET_OBJECTS:archive_core> $<TARGET_OBJECTS:memory_core>)
  add_library(${core} STATIC $<TARGET_OBJECTS:${core}_objects> ${shared_objects})
  target_include_directories(${core} PUBLIC ${MODULES_INCLUDE_ROOT})
  target_link_libraries(${core} PUBLIC platform)
  foreach(target ${core}_objects ${core})
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
  endforeach()
  add_library(${name} SHARED ${exports_source})
  target_link_libraries(${name} PRIVATE ${core})
  # No NAME_EXPORTS definition: SONVEL_EXPORTS and PELVAR_EXPORTS are the
  # hosts' lists of the exports.
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                           CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON DEFINE_SYMBOL "")
  if(WIN32)
    # Beside the host's own folder, as on Linux; the DLLs it needs are in bin/.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    add_library(${name}_dist SHARED ${exports_source} $<TARGET_OBJECTS:${core}_objects>
                                    ${shared_objects})
    target_include_directories(${name}_dist PRIVATE ${MODULES_INCLUDE_ROOT})
    target_link_libraries(${name}_dist PRIVATE platform_static)
    set_target_properties(${name}_dist PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                                  ARCHIVE_OUTPUT_NAME ${name}_dist
                                                  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
    target_link_options(${name}_dist PRIVATE -Wl,--no-undefined)
  endif()
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()
