# kovgen makes the directory it is given, with the ones above it, and
# names a file it cannot make or write with the system's reason.
#   cmake "-DKOVGEN=<emulator words;kovgen>" -DDEMO=<demo dir> -DOUT=<dir> -P kovgen.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/there)
set(failures "")

# Into a directory that is there, and into one that is not: the same files.
foreach(dir there new/inst)
  execute_process(COMMAND ${KOVGEN} make ${DEMO}/v10x.txt ${OUT}/${dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "make into ${dir}: status ${rc}: ${err}\n")
  endif()
endforeach()
foreach(f ACTION.KOV TALKTYPE.KOV USERS.KOV)
  if(NOT EXISTS ${OUT}/new/inst/${f})
    string(APPEND failures "make into a new directory: no ${f}\n")
  else()
    file(SHA256 ${OUT}/there/${f} want)
    file(SHA256 ${OUT}/new/inst/${f} got)
    if(NOT got STREQUAL want)
      string(APPEND failures "make into a new directory: ${f} differs from the one made where it was\n")
    endif()
  endif()
endforeach()

# What stands in the way: a directory where a file goes, a file where a
# directory goes. Each is named, and the system's reason follows it.
file(MAKE_DIRECTORY ${OUT}/blocked/USERS.KOV)
file(WRITE ${OUT}/afile "")
foreach(case "blocked;cannot write [^\n]*/USERS\\.KOV" "afile/inst;cannot make the directory [^\n]*afile/inst")
  list(GET case 0 dir)
  list(GET case 1 said)
  execute_process(COMMAND ${KOVGEN} many v180wb 2 ${OUT}/${dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^kovgen: ${said}: [^\n]+\n$")
    string(APPEND failures "many into ${dir}: status ${rc}, said: ${err}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
