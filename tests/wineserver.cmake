# Under wine: the server of the tests' prefix, started before the tests and
# ended after them (the fixture `wine` in tests/CMakeLists.txt).
#
# The server that wine starts by itself, and the services it brings up
# with it, keep the standard error of the program that started them, and
# end as soon as no program of the prefix runs. ctest waits until every
# writer of a test's output is gone, so the test that happened to start
# the server waited, idle, until the next moment without a program; and a
# server that went in a gap came back with the next test's output. One
# started here, with nowhere to write, and kept through the run, is no
# test's.
#   cmake -DSERVER=<wineserver command> -DDO=start -DRUN=<a program under wine> -P wineserver.cmake
#   cmake -DSERVER=<wineserver command> -DDO=end -P wineserver.cmake
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)

if(DO STREQUAL "end")
  # Only the tests' programs run in the build's prefix.
  execute_process(COMMAND ${SERVER} -k ${quiet})
  return()
endif()

# Kept 60 seconds after the last program rather than for ever, so that a
# run cut short leaves no server behind for long.
execute_process(COMMAND ${SERVER} -p60 ${quiet} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  # Another server of the prefix (wineboot's, a run beside this one):
  # this one waits for its end rather than end what it serves.
  execute_process(COMMAND ${SERVER} -w ${quiet})
  execute_process(COMMAND ${SERVER} -p60 ${quiet} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineserver did not start (status ${rc})")
endif()
# The first program brings up the services; from here they write nowhere.
execute_process(COMMAND ${RUN} ${quiet} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the first program under wine failed (status ${rc}): ${RUN}")
endif()
