# tool_command(VAR TARGET): how a test script runs one of the build's tools:
# the executable itself, or on the Windows build the wrapper that runs it under
# Wine (cmake/wine_tests.cmake).
function(tool_command out target)
  if(WIN32)
    wine_wrapper(${target})
    set(${out} ${WINE_WRAPPER_DIR}/${target} PARENT_SCOPE)
  else()
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
