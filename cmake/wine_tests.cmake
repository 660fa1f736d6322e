# How the Windows build's tests run: through Wine, in the build's own prefix,
# one ctest entry per test executable, on one Wine server for the whole run.

# Made once before the first test and taken down after the last: the prefix
# (its first start makes it, which takes several seconds) and a Wine server that
# stays up between the tests instead of starting anew for each.
foreach(step start stop)
  add_test(NAME wine.${step}
           COMMAND env ${WINE_ENVIRONMENT} sh ${CMAKE_SOURCE_DIR}/cmake/wine_session.sh ${step})
endforeach()
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

# wine_test(NAME) gives a test the server and the prefix. Wine 8 here hangs,
# now and then, a process that starts or ends while others of the same prefix
# do, whatever the program; one at a time, the whole suite takes seconds.
function(wine_test name)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine)
endfunction()

# Discovering GoogleTest cases one by one would start Wine once for every case
# at test time; under Wine each test executable is one ctest entry instead,
# named for the executable, with its filter and properties kept.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TEST_FILTER;DISCOVERY_MODE;DISCOVERY_TIMEOUT"
                        "PROPERTIES")
  set(name ${arg_TEST_PREFIX}${target})
  set(filter)
  if(arg_TEST_FILTER)
    set(filter --gtest_filter=${arg_TEST_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${target} ${filter})
  wine_test(${name})
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

# Every test of this build needs the shared server: a Wine that a test starts
# alone starts the prefix's services too, which hold ctest's output open.
function(add_test)
  # Each argument as written, semicolons and all.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND call " [==[${ARGV${i}}]==]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
  if(ARGV0 STREQUAL "NAME" AND NOT ARGV1 MATCHES "^wine\\.(start|stop)$")
    wine_test(${ARGV1})
  endif()
endfunction()

# Test scripts run the tools by path; under Wine each tool has a wrapper that
# runs its .exe there, named for the tool in wine-bin/. Each is written once,
# when the whole project is read.
set(WINE_WRAPPER_DIR ${CMAKE_BINARY_DIR}/wine-bin)
function(wine_wrapper target)
  set_property(GLOBAL APPEND PROPERTY WINE_WRAPPED_TOOLS ${target})
endfunction()

function(write_wine_wrappers)
  get_property(targets GLOBAL PROPERTY WINE_WRAPPED_TOOLS)
  list(REMOVE_DUPLICATES targets)
  set(environment)
  foreach(variable ${WINE_ENVIRONMENT})
    string(APPEND environment " '${variable}'")
  endforeach()
  foreach(target ${targets})
    file(GENERATE OUTPUT ${WINE_WRAPPER_DIR}/${target}
         CONTENT "#!/bin/sh\nexec env${environment} '${WINE_PROGRAM}' '$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL write_wine_wrappers)
