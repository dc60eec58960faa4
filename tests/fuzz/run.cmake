# Runs one fuzz target for a bounded time on a seed corpus: what earlier
# campaigns found (kept in the repository, minimised), and what kovgen lays
# out from the demo's sample descriptions. A crash is kept in CRASHES, which
# a later run leaves alone.
# With FORKS above 1 the target fuzzes in that many processes at once
# (libFuzzer's -fork), each job's finds merged into the one corpus; with 0,
# in its share of the machine's cores, of KOV_FUZZ_TARGETS run side by side.
#   cmake -DTARGET=... -DKOVGEN=... -DDEMO=<demo dir> -DOUT=<dir> -DSEED=<file in the sample>
#         -DSAMPLE=<description> -DSECONDS=60 -DCORPUS=<dir> -DCRASHES=<dir> [-DFORKS=N] -P run.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/sample ${OUT}/corpus ${OUT}/seeds ${CRASHES})
execute_process(COMMAND ${KOVGEN} make ${DEMO}/${SAMPLE} ${OUT}/sample COMMAND_ERROR_IS_FATAL ANY)
foreach(seed IN LISTS SEED)
  file(COPY ${OUT}/sample/${seed} DESTINATION ${OUT}/seeds)
endforeach()
# A copy: the target adds what it finds to its first directory, and the
# repository's corpus changes only by hand.
file(GLOB found ${CORPUS}/*)
if(found)
  file(COPY ${found} DESTINATION ${OUT}/corpus)
endif()
list(LENGTH found kept)

if(NOT FORKS)
  if("${FORKS}" STREQUAL "")
    set(FORKS 1)
  else()
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(targets $ENV{KOV_FUZZ_TARGETS})
    if(NOT targets)
      set(targets 1)
    endif()
    math(EXPR FORKS "${cores} / ${targets}")
    if(FORKS LESS 1)
      set(FORKS 1)
    endif()
  endif()
endif()
set(fork "")
if(FORKS GREATER 1)
  # Fork mode passes over a timeout or an out-of-memory by default; here
  # each fails the run, as it does in one process.
  set(fork -fork=${FORKS} -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0)
endif()
execute_process(COMMAND ${TARGET} ${fork} -max_total_time=${SECONDS} -max_len=16384 -timeout=10
                        -print_final_stats=1 -artifact_prefix=${CRASHES}/ ${OUT}/corpus ${OUT}/seeds
                RESULT_VARIABLE rc ERROR_VARIABLE log)
# One process counts its runs in its final statistics; the jobs of fork
# mode, in the running total of each line it prints as a job ends.
if(fork)
  string(REGEX MATCHALL "#[0-9]+: cov:" totals "${log}")
  list(POP_BACK totals runs)
  string(REGEX REPLACE "[^0-9]" "" runs "${runs}")
else()
  string(REGEX MATCH "stat::number_of_executed_units: *([0-9]+)" runs "${log}")
  set(runs "${CMAKE_MATCH_1}")
endif()
message("${TARGET}: ${kept} inputs from the corpus, ${SECONDS} s in ${FORKS} process(es); ${runs} runs")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${log}\nThe input that failed is in ${CRASHES}/")
endif()
