# cmake -DSONVEL=<tool> -DFILE=<song> -DEXPECTED=<text> [-DARGS=a;b] -P check_log.cmake
# Runs `sonvel log FILE ARGS` and compares its output with EXPECTED byte for byte.
execute_process(COMMAND ${SONVEL} log ${FILE} ${ARGS} OUTPUT_VARIABLE output
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sonvel log exited with ${status}: ${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "sonvel log ${FILE} printed:\n${output}\nexpected:\n${expected}")
endif()
