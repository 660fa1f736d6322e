# Runs plughost on the simulated platform over one example script, from the
# demo's data directory, with the demo's archive locator.
file(READ ${DEMO_DIR}/demo.locator locator)
string(STRIP "${locator}" locator)
execute_process(
  COMMAND ${PLUGHOST} --backend sim --midi null --audio null -C ${DEMO_DIR}
          --set locator=${locator} ${SCRIPT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "plughost failed on ${SCRIPT}: ${status}")
endif()
