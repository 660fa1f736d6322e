# cmake -DSONVEL=<tool> -DFILE=<song> -DEXPECTED=<text> [-DSTATUS=<code>] -P check_dump.cmake
# Runs `sonvel dump FILE` and compares its output with EXPECTED byte for byte,
# and its exit status with STATUS (0 unless given: 1 for a song that fails to load).
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
execute_process(COMMAND ${SONVEL} dump ${FILE} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "sonvel dump exited with ${status}, not ${STATUS}: ${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "sonvel dump ${FILE} printed:\n${output}\nexpected:\n${expected}")
endif()
