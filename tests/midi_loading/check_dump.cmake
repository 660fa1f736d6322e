# cmake -DSONVEL=<tool> -DFILE=<song> -DEXPECTED=<text> -P check_dump.cmake
# Runs `sonvel dump FILE` and compares its output with EXPECTED byte for byte.
execute_process(COMMAND ${SONVEL} dump ${FILE} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sonvel dump exited with ${status}: ${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "sonvel dump ${FILE} printed:\n${output}\nexpected:\n${expected}")
endif()
