# Lays out two sample installations anew, runs kovlift in the first and
# kovhop in the second, shows what they did, and fails when anything is not
# what the samples must give.
#
#   cmake -DKOVLIFT=... -DKOVHOP=... -DKOVGEN=... -DSRC=<demo dir> -DOUT=<dir> -P run.cmake

set_property(GLOBAL PROPERTY demo_failures 0)
function(fail what)
  message(SEND_ERROR "demo: ${what}")
  get_property(n GLOBAL PROPERTY demo_failures)
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY demo_failures ${n})
endfunction()

function(listing dir result)
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  list(SORT names)
  set(s "")
  foreach(n IN LISTS names)
    file(SIZE ${dir}/${n} size)
    string(APPEND s "  ${n} ${size}\n")
  endforeach()
  set(${result} "${s}" PARENT_SCOPE)
endfunction()

# Console output with the control bytes made visible, one counter step apiece.
function(visible text result)
  string(ASCII 8 bs)
  string(REPLACE "${bs}" "<BS>" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(demo prog desc show_record check)
  get_filename_component(name ${prog} NAME_WE)
  set(dir ${OUT}/${name})
  set(orig ${OUT}/${name}.orig)
  file(REMOVE_RECURSE ${dir} ${orig})
  file(MAKE_DIRECTORY ${dir} ${orig})
  foreach(d ${dir} ${orig})
    execute_process(COMMAND ${KOVGEN} make ${SRC}/${desc} ${d} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("kovgen failed on ${desc}")
    endif()
  endforeach()

  listing(${dir} before)
  file(WRITE ${OUT}/empty "")
  if(check)
    # First what a careful operator does: ask what the run would do.
    execute_process(COMMAND ${prog} --check WORKING_DIRECTORY ${dir} INPUT_FILE ${OUT}/empty
                    OUTPUT_VARIABLE report RESULT_VARIABLE checkrc)
    listing(${dir} checked)
    # The free space is this machine's; the line that says when and where
    # the check was made is masked once its form is seen to be right.
    string(REGEX REPLACE "Space: [^\n]*" "Space: (this machine's)" report "${report}")
    string(REGEX MATCH "\nChecked on [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9] [-+][0-9][0-9][0-9][0-9] in ([^\n]*) by ${name} [0-9.]+\n"
           checkedline "${report}")
    get_filename_component(realdir ${dir} REALPATH)
    if(NOT checkedline OR NOT (CMAKE_MATCH_1 STREQUAL dir OR CMAKE_MATCH_1 STREQUAL realdir))
      fail("${name} --check does not say when, in ${dir} and by what it was made")
    endif()
    string(REGEX REPLACE "\nChecked on [^\n]*" "\nChecked on (when, where, by what)" report "${report}")
    message("==================== ${name} --check in ${dir}\n${report}--- exit status ${checkrc}")
    file(READ ${SRC}/${name}.check wantreport)
    if(NOT checkrc EQUAL 0 OR NOT report STREQUAL wantreport)
      fail("${name} --check differs from ${name}.check (status ${checkrc})")
    endif()
    if(NOT checked STREQUAL before)
      fail("${name} --check changed the files")
    endif()
  endif()
  execute_process(COMMAND ${prog} WORKING_DIRECTORY ${dir} INPUT_FILE ${OUT}/empty
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  listing(${dir} after)
  execute_process(COMMAND ${KOVGEN} show ${dir}/USERS.KOV ${show_record}
                  OUTPUT_VARIABLE shown RESULT_VARIABLE showrc)
  visible("${out}" seen)

  message("==================== ${name} in ${dir}\n"
          "--- files before\n${before}"
          "--- console (each backspace shown as <BS>)\n${seen}"
          "--- exit status ${rc}\n"
          "--- files after\n${after}"
          "--- read back from the new USERS.KOV\n${shown}")

  if(NOT rc EQUAL 0)
    fail("${name} ended with status ${rc}")
  endif()
  file(READ ${SRC}/${name}.expected want)
  if(NOT out STREQUAL want)
    fail("${name}'s console output differs from ${name}.expected")
  endif()
  file(READ ${SRC}/${name}.files wantfiles)
  if(NOT after STREQUAL wantfiles)
    fail("${name}'s files differ from ${name}.files")
  endif()
  # And what a careful operator does after: hold the result against the
  # old files.
  execute_process(COMMAND ${prog} --verify WORKING_DIRECTORY ${dir} INPUT_FILE ${OUT}/empty
                  OUTPUT_VARIABLE verified RESULT_VARIABLE verifyrc)
  message("==================== ${name} --verify in ${dir}\n${verified}--- exit status ${verifyrc}")
  if(NOT verifyrc EQUAL 0)
    fail("${name} --verify ended with status ${verifyrc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/USERS.OLD ${orig}/USERS.KOV
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    fail("USERS.OLD is not the old user file byte for byte")
  endif()
  # The conversion date is today's; everything else is fixed.
  string(REGEX REPLACE "convdate +[0-9]+-[0-9]+-[0-9]+" "convdate   (today)" shown "${shown}")
  string(REPLACE "${dir}/" "" shown "${shown}")
  file(READ ${SRC}/${name}.shown wantshown)
  if(NOT shown STREQUAL wantshown)
    fail("the record read back differs from ${name}.shown")
  endif()
endfunction()

demo(${KOVLIFT} v10x.txt 0 TRUE)
demo(${KOVHOP} v180wb.txt 1 FALSE)
get_property(failures GLOBAL PROPERTY demo_failures)
if(failures GREATER 0)
  message(FATAL_ERROR "demo: ${failures} check(s) failed")
endif()
message("demo: both programs did what the samples must give")
