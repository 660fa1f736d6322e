cmake_minimum_required(VERSION 3.25)
# cmake -DLINUX_BIN=<Linux build's bin/> -DWINDOWS_BIN=<wine-bin/ wrappers> -DSOURCE=<repo>
#       -P tools_agree.cmake
# The Linux and the Windows builds of sonvel dump and log, pelvar load and
# dpmx list print the same bytes and end with the same status for the same
# inputs: every song, wave and archive fixture the repository has.
if(NOT EXISTS ${LINUX_BIN}/sonvel)
  message(FATAL_ERROR "no Linux build to compare with in ${LINUX_BIN}")
endif()

set(cases)
file(GLOB songs ${SOURCE}/tests/midi_loading/data/*.mid ${SOURCE}/tests/midi_player/data/*.mid
     ${SOURCE}/fuzz/corpus/smf/*)
foreach(song ${songs})
  list(APPEND cases "sonvel|dump|${song}" "sonvel|log|${song}|--until|3000")
endforeach()
file(GLOB waves ${SOURCE}/fuzz/corpus/wave/*)
foreach(wave ${waves})
  list(APPEND cases "pelvar|load|${wave}")
endforeach()
file(GLOB archives ${SOURCE}/fuzz/corpus/archive/*)
foreach(archive ${archives})
  list(APPEND cases "dpmx|list|${archive}")
endforeach()

set(differing 0)
foreach(case ${cases})
  string(REPLACE "|" ";" words "${case}")
  list(POP_FRONT words tool)
  execute_process(COMMAND ${LINUX_BIN}/${tool} ${words} OUTPUT_VARIABLE linuxOut
                  ERROR_QUIET RESULT_VARIABLE linuxStatus)
  execute_process(COMMAND ${WINDOWS_BIN}/${tool} ${words} OUTPUT_VARIABLE windowsOut
                  ERROR_QUIET RESULT_VARIABLE windowsStatus)
  if(NOT linuxOut STREQUAL windowsOut OR NOT linuxStatus EQUAL windowsStatus)
    math(EXPR differing "${differing} + 1")
    message(SEND_ERROR "${tool} ${words}: Linux (status ${linuxStatus}) printed\n${linuxOut}\n"
                       "Windows (status ${windowsStatus}) printed\n${windowsOut}")
  endif()
endforeach()
list(LENGTH cases count)
if(count LESS 30)
  message(FATAL_ERROR "only ${count} cases: the fixtures were not found under ${SOURCE}")
endif()
message(STATUS "${count} cases, ${differing} differing")
