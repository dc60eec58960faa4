# The source packages agree with the build: the upstream version in
# debian/changelog, the RPM's Version and newest %changelog entry and the
# manual pages' footers are project()'s, and the Debian copyright file is
# the one the build installs.
#   cmake -DVERSION=<project version> -DSRC=<source dir> -P sources.cmake
set(failures "")

file(STRINGS ${SRC}/debian/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^kov-upgrade \\(([0-9]+:)?([^ )]+)\\) ")
  string(APPEND failures "debian/changelog: no version in its first line: ${top}\n")
else()
  # An epoch and a Debian revision are Debian's own: the rest is upstream's.
  string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_2}")
  if(NOT upstream STREQUAL VERSION)
    string(APPEND failures "debian/changelog: upstream version ${upstream}, project() says ${VERSION}\n")
  endif()
endif()

file(STRINGS ${SRC}/packaging/kov-upgrade.spec version REGEX "^Version:")
string(REGEX REPLACE "^Version:[ \t]*" "" version "${version}")
if(NOT version STREQUAL VERSION)
  string(APPEND failures "packaging/kov-upgrade.spec: Version ${version}, project() says ${VERSION}\n")
endif()
file(STRINGS ${SRC}/packaging/kov-upgrade.spec entries REGEX "^\\* ")
list(GET entries 0 newest)
string(REPLACE "." "\\." version_re "${VERSION}")
if(NOT newest MATCHES " - ${version_re}-[^ ]+$")
  string(APPEND failures "packaging/kov-upgrade.spec: the newest %changelog entry is not ${VERSION}: ${newest}\n")
endif()

# The manual pages' footers, which man shows from the sources as they are.
foreach(page man/kovlift.1 man/kovhop.1 man/kov-files.5)
  file(STRINGS ${SRC}/${page} th REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT th MATCHES "^\\.TH [^ ]+ [0-9] \"[^\"]*\" \"kov-upgrade ([^\"]*)\"")
    string(APPEND failures "${page}: no \"kov-upgrade VERSION\" in its .TH line: ${th}\n")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    string(APPEND failures "${page}: version ${CMAKE_MATCH_1} in its footer, project() says ${VERSION}\n")
  endif()
endforeach()

file(READ ${SRC}/debian/copyright deb)
file(READ ${SRC}/packaging/copyright ours)
if(NOT deb STREQUAL ours)
  string(APPEND failures "debian/copyright differs from packaging/copyright\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
