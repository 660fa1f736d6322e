# add_plugin(NAME CORE EXPORTS_SOURCE): the plug-in's logic as a static core
# (tests and tools link it) with the archive reader's and the memory blocks'
# objects inside, and the deliverable as a shared library NAME.so that exports
# only its entry points.
function(add_plugin name core exports_source)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${exports_source})
  add_library(${core} STATIC ${sources} $<TARGET_OBJECTS:archive_core>
                             $<TARGET_OBJECTS:memory_core>)
  target_include_directories(${core} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${core} PUBLIC platform)
  set_target_properties(${core} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${exports_source})
    add_library(${name} SHARED ${exports_source})
    target_link_libraries(${name} PRIVATE ${core})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
