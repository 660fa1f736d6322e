# Runs plughost on the simulated platform over one example script, from the
# demo's data directory, with the demo's archive locator.
file(READ ${DEMO_DIR}/demo.locator locator)
string(STRIP "${locator}" locator)
# -DSOUND=NAME picks the sound device.
set(sound_option)
if(SOUND)
  set(sound_option --sound ${SOUND})
endif()
execute_process(
  COMMAND ${PLUGHOST} --backend sim --midi null --audio null ${sound_option} -C ${DEMO_DIR}
          --set locator=${locator} ${SCRIPT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "plughost failed on ${SCRIPT}: ${status}")
endif()
