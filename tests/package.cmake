# Makes the Debian package, unpacks it into a scratch root and runs both
# programs from there on the sample installations.
set(root ${OUT}/root)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/v10x ${OUT}/v180wb)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${OUT}/pkg
                WORKING_DIRECTORY ${BUILD} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB deb ${OUT}/pkg/*.deb)
execute_process(COMMAND dpkg-deb -x ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)
# The README beside what it links to for developers and packagers.
file(GLOB docs RELATIVE ${SRC} ${SRC}/docs/*)
list(TRANSFORM docs PREPEND usr/share/doc/kov-upgrade/)
foreach(f usr/bin/kovlift usr/bin/kovhop usr/share/man/man1/kovlift.1.gz usr/share/man/man1/kovhop.1.gz
         usr/share/man/man5/kov-files.5.gz
         usr/share/doc/kov-upgrade/copyright usr/share/doc/kov-upgrade/changelog.gz
         usr/share/doc/kov-upgrade/README.md ${docs})
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "the package lacks ${f}")
  endif()
endforeach()
foreach(run "kovlift;v10x" "kovhop;v180wb")
  list(GET run 0 prog)
  list(GET run 1 sample)
  execute_process(COMMAND ${KOVGEN} make ${DEMO}/${sample}.txt ${OUT}/${sample} COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${OUT}/empty "")
  execute_process(COMMAND ${root}/usr/bin/${prog} WORKING_DIRECTORY ${OUT}/${sample}
                  INPUT_FILE ${OUT}/empty OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(READ ${DEMO}/${prog}.expected want)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
    message(FATAL_ERROR "${prog} from the package: status ${rc}, output:\n${out}")
  endif()
endforeach()
message("${deb}: installs and runs")
