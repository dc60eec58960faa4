# What is installed, and the packages made of it: `cmake --workflow
# --preset package` (.deb, .rpm, .tar.gz), and the .zip of the Windows
# preset. Two builds of one commit give the same bytes: every time stamp is
# the last commit's, and no path of the build is in the files.

include(GNUInstallDirs)

# The time of the last change to the sources.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(kov_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE kov_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR kov_epoch STREQUAL "")
    file(TIMESTAMP ${CMAKE_SOURCE_DIR}/CHANGELOG.md kov_epoch "%s" UTC)
  endif()
endif()

# The manual pages as they stand in the sources, which `man -l` shows as
# they are: their footers carry the tool's version itself, held to
# project()'s by the test package.sources.
set(kov_pages kovlift.1 kovhop.1 kov-files.5)
foreach(page ${kov_pages})
  configure_file(man/${page} ${CMAKE_BINARY_DIR}/man/${page} COPYONLY)
endforeach()

if(WIN32)
  # Windows shows the version in each program's file properties.
  enable_language(RC)
  string(REPLACE "." "," kov_version_commas "${PROJECT_VERSION},0")
  foreach(prog kovlift kovhop)
    set(kov_prog ${prog})
    if(prog STREQUAL "kovlift")
      set(kov_description "Upgrades a KOV 1.0x installation to version 1.82")
    else()
      set(kov_description "Upgrades a KOV 1.80wb installation to version 1.82")
    endif()
    configure_file(packaging/version.rc.in ${CMAKE_BINARY_DIR}/${prog}.rc @ONLY)
    target_sources(${prog} PRIVATE ${CMAKE_BINARY_DIR}/${prog}.rc)
  endforeach()
  install(TARGETS kovlift kovhop RUNTIME DESTINATION .)
  # kov-upgrade-VERSION-win64.zip and -win32.zip, which lie side by side.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # The .zip's own README, for running the programs on Windows, in the CR LF
  # that every Notepad shows; the source README is about the sources.
  configure_file(packaging/README.TXT.in ${CMAKE_BINARY_DIR}/README.TXT @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.TXT LICENSE CHANGELOG.md DESTINATION .)
  # The manual pages go in the .zip as text files, made from the same pages.
  find_program(GROFF groff)
  if(GROFF)
    set(texts "")
    foreach(page ${kov_pages})
      string(REGEX REPLACE "\\.[0-9]$" ".txt" text ${page})
      add_custom_command(OUTPUT man/${text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DPAGE=${CMAKE_BINARY_DIR}/man/${page}
                -DOUT=${CMAKE_BINARY_DIR}/man/${text} -P ${CMAKE_SOURCE_DIR}/packaging/mantext.cmake
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page} ${CMAKE_SOURCE_DIR}/packaging/mantext.cmake VERBATIM)
      list(APPEND texts ${CMAKE_BINARY_DIR}/man/${text})
    endforeach()
    add_custom_target(docs ALL DEPENDS ${texts})
    install(FILES ${texts} DESTINATION .)
  else()
    message(WARNING "groff not found: the .zip will hold no manual pages")
  endif()
else()
  install(TARGETS kovlift kovhop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as distributions ship them; -n keeps names and times out.
  find_program(GZIP gzip REQUIRED)
  set(gzipped "")
  foreach(page ${kov_pages})
    add_custom_command(OUTPUT man/${page}.gz
      COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/man/${page} > man/${page}.gz
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND gzipped ${CMAKE_BINARY_DIR}/man/${page}.gz)
    string(REGEX MATCH "[0-9]$" section ${page})
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  # A native package's changelog.gz is in Debian's format.
  configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
  add_custom_target(docs ALL DEPENDS ${gzipped} ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES packaging/copyright README.md CHANGELOG.md ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What the README links to for developers and packagers, beside it.
  install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The manual pages are made with the programs, whatever target a preset
# builds (the demo's among them), so that an install after it finds them.
if(TARGET docs)
  add_dependencies(kovlift docs)
  add_dependencies(kovhop docs)
endif()

set(CPACK_PACKAGE_NAME kov-upgrade)
set(CPACK_PACKAGE_VENDOR "the kov-upgrade authors")
set(CPACK_PACKAGE_CONTACT "kov-upgrade maintainers <maintainers@kov-upgrade.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upgrade KOV 1.0x and 1.80wb installations to version 1.82")
set(CPACK_PACKAGE_DESCRIPTION "Two console programs that the operator of a KOV installation runs once, in
its directory, to bring its data files up to the layout of version 1.82:
kovlift upgrades version 1.0x (it merges the two action lists and converts
the user file), kovhop upgrades version 1.80wb (the user file). Both keep
the old user file as USERS.OLD, refuse files that are converted already or
of the other version, and can report what a run would do without writing.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
configure_file(packaging/rpm-changelog.in ${CMAKE_BINARY_DIR}/rpm-changelog @ONLY)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_BINARY_DIR}/rpm-changelog)
# The system owns these; the package only puts files in them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/man/man5)
# rpmbuild takes its time stamps and host name from the build unless told.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define clamp_mtime_to_source_date_epoch 1
%define use_source_date_epoch_as_buildtime 1")

# cpack runs this for each package: its time stamps are the commit's.
configure_file(packaging/cpack-project.cmake.in ${CMAKE_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB RPM TGZ)
endif()
include(CPack)
