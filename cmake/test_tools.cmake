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

# discover_module_tests(TARGET [gtest_discover_tests options]): the target's
# GoogleTest cases as ctest tests named for the test module they belong to,
# TEST_MODULE.Suite.Case (tests/CMakeLists.txt sets TEST_MODULE for each of its
# folders); a TEST_PREFIX given comes after the module's name. A case of a
# table is named by its row's name (or number), never by its value's bytes,
# which hold addresses that differ from one build to the next.
function(discover_module_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "")
  if(NOT TEST_MODULE)
    message(FATAL_ERROR "discover_module_tests(${target}) outside a test module")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${TEST_MODULE}.${arg_TEST_PREFIX}" NO_PRETTY_VALUES
                       ${arg_UNPARSED_ARGUMENTS})
endfunction()
