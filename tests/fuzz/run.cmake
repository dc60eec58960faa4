# Runs one fuzz target for a bounded time on a seed corpus that kovgen lays
# out from the demo's sample descriptions.
#   cmake -DTARGET=... -DKOVGEN=... -DDEMO=<demo dir> -DOUT=<dir> -DSEED=<file in the sample>
#         -DSAMPLE=<description> -DSECONDS=60 -P run.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/sample ${OUT}/corpus ${OUT}/seeds)
execute_process(COMMAND ${KOVGEN} make ${DEMO}/${SAMPLE} ${OUT}/sample COMMAND_ERROR_IS_FATAL ANY)
foreach(seed IN LISTS SEED)
  file(COPY ${OUT}/sample/${seed} DESTINATION ${OUT}/seeds)
endforeach()
execute_process(COMMAND ${TARGET} -max_total_time=${SECONDS} -max_len=16384 -timeout=10
                        -print_final_stats=1 ${OUT}/corpus ${OUT}/seeds
                RESULT_VARIABLE rc ERROR_VARIABLE log)
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${log}")
message("${TARGET}: ${runs}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${log}")
endif()
