cmake_minimum_required(VERSION 3.25)
# cmake -DLINUX_BIN=<Linux build's bin/> -DWINDOWS_BIN=<wine-bin/ wrappers> -DSOURCE=<repo>
#       -P tools_agree.cmake
# The Linux and the Windows builds of sonvel dump and log, pelvar load and
# dpmx list and check print the same bytes and end with the same status for
# the same inputs: every song, wave and archive fixture the repository has.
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

# dpmx check in a folder of the test's own, where every case runs, with
# relative names as a game's folder has them: the crafted game (the Linux
# build's writer makes it), copies of the corpora and the demo's archive.
set(workdir ${CMAKE_CURRENT_BINARY_DIR}/check_fixtures)
file(REMOVE_RECURSE ${workdir})
file(MAKE_DIRECTORY ${workdir})
execute_process(COMMAND ${LINUX_BIN}/../tests/write_check_fixtures ${workdir}
                RESULT_VARIABLE fixturesWritten)
if(fixturesWritten EQUAL 0)
  list(APPEND cases "dpmx|check|game.dpmx,0|." "dpmx|check|--format=json|game.dpmx,0|."
       "dpmx|check|-q|--max-song=0.1|--max-sound=0.001|game.dpmx,0|.")
endif()
file(COPY ${SOURCE}/fuzz/corpus/archive ${SOURCE}/fuzz/corpus/smf ${SOURCE}/fuzz/corpus/wave
     DESTINATION ${workdir})
foreach(archive ${archives})
  get_filename_component(name ${archive} NAME)
  list(APPEND cases "dpmx|check|archive/${name},0")
endforeach()
foreach(song ${songs})
  get_filename_component(name ${song} NAME)
  if(EXISTS ${workdir}/smf/${name})
    list(APPEND cases "dpmx|check|smf/${name}")
  endif()
endforeach()
list(APPEND cases "dpmx|check|--format=json|wave" "dpmx|check|smf")
if(EXISTS ${LINUX_BIN}/../demo/demo.bin)
  file(COPY ${LINUX_BIN}/../demo/demo.bin DESTINATION ${workdir})
  list(APPEND cases "dpmx|check|demo.bin,512")
endif()

set(differing 0)
foreach(case ${cases})
  string(REPLACE "|" ";" words "${case}")
  list(POP_FRONT words tool)
  execute_process(COMMAND ${LINUX_BIN}/${tool} ${words} OUTPUT_VARIABLE linuxOut
                  ERROR_QUIET RESULT_VARIABLE linuxStatus WORKING_DIRECTORY ${workdir})
  execute_process(COMMAND ${WINDOWS_BIN}/${tool} ${words} OUTPUT_VARIABLE windowsOut
                  ERROR_QUIET RESULT_VARIABLE windowsStatus WORKING_DIRECTORY ${workdir})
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
