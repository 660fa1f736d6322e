# Include roots that hold only what a target may reach, so that the build
# refuses an include that crosses a floor instead of leaving it to habit. Each
# root is a folder of the build tree with links to the source folders it
# offers; a header is still included by its folder ("midi/player.hpp",
# "mixer/engine.hpp"), and a folder that is not linked is not there.

# Makes (or brings up to date) the root `name` with a link for each folder,
# given relative to `base`; its path goes into `out`.
function(make_include_root out name base)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
  file(MAKE_DIRECTORY ${root})
  # A folder that was offered before and is no more must not stay reachable.
  file(GLOB present LIST_DIRECTORIES true ${root}/*)
  foreach(entry ${present})
    get_filename_component(folder ${entry} NAME)
    if(NOT folder IN_LIST ARGN)
      file(REMOVE ${entry})
    endif()
  endforeach()
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${base}/${folder})
      message(FATAL_ERROR "include root ${name}: no folder ${base}/${folder}")
    endif()
    set(target "")
    if(IS_SYMLINK ${root}/${folder})
      file(READ_SYMLINK ${root}/${folder} target)
    endif()
    if(NOT target STREQUAL ${base}/${folder})
      file(REMOVE ${root}/${folder})
      file(CREATE_LINK ${base}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The plug-ins' own modules, which the plug-ins, the hosts and the tests
# include by their folders; the platform is reached only through its public
# headers (platform/include).
make_include_root(MODULES_INCLUDE_ROOT modules ${CMAKE_SOURCE_DIR} abi archive memory midi sound)

# reach_platform_internals(TARGET [PUBLIC|PRIVATE] FOLDER...): a target that
# reaches past the platform's public headers into some of its backends says
# which; it sees platform/src/FOLDER as "FOLDER/..." for those folders alone.
function(reach_platform_internals target)
  set(folders ${ARGN})
  set(scope PRIVATE)
  list(GET folders 0 first)
  if(first MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
    set(scope ${first})
    list(REMOVE_AT folders 0)
  endif()
  make_include_root(root platform_internals/${target} ${CMAKE_SOURCE_DIR}/platform/src ${folders})
  target_include_directories(${target} ${scope} ${root})
endfunction()
