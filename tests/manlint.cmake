# The manual pages render with no warning at all.
foreach(page IN LISTS PAGES)
  execute_process(COMMAND groff -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}: ${warnings}")
  endif()
endforeach()
