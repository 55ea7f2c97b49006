# Reproducible artefacts by default: the same sources give the same bytes,
# wherever they are built.
#
# DOTFOLD_SOURCE_DATE_EPOCH is the time stamp that every artefact carries: the
# environment's SOURCE_DATE_EPOCH, else the number recorded in the file
# SOURCE_DATE_EPOCH at the top of the tree (in a source tarball or a `git
# archive` tree: the date of the commit it was made from, so that a build from
# it gives the checkout's bytes), else the date of the last commit (in a git
# checkout, where that file holds no number),
# else the date of the top entry of packaging/debian/changelog (read here,
# without dpkg-dev). It
# goes wherever a tool would write the time of the build:
#   - the PE header of Dotfold.exe (and so its checksum): its link runs with
#     SOURCE_DATE_EPOCH set, which binutils' PE linker takes as the time stamp;
#   - the .debs and the ZIP: CPack runs with it (CPACK_PROJECT_CONFIG_FILE) and
#     stamps every entry with it;
#   - the release tarballs (scripts/release.sh).
# The gzipped man page and changelog carry no time (gzip -n), and the
# dpkg-buildflags' -ffile-prefix-map keeps the checkout's path out of the
# objects.

# dotfold_changelog_epoch(CHANGELOG VAR): VAR = the time of the top entry of a
# Debian changelog, in seconds since 1970 (what dpkg-parsechangelog -STimestamp
# gives), read from its trailer line " -- Name <mail>  Tue, 22 Dec 2026
# 00:00:00 +0000" without dpkg-dev; empty when there is no such line.
function(dotfold_changelog_epoch changelog var)
  set(${var} "" PARENT_SCOPE)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  if(NOT trailer MATCHES ">  [A-Za-z]*,? ?([0-9]+) ([A-Za-z]+) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    return()
  endif()
  set(fields ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5}
    ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} ${CMAKE_MATCH_8} ${CMAKE_MATCH_9})
  # The numbers without a leading zero, which math() would not read as decimal.
  list(TRANSFORM fields REPLACE "^0([0-9])" "\\1")
  list(POP_FRONT fields day month_name year hours minutes seconds sign zone_hours zone_minutes)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months "${month_name}" month)
  if(month LESS 0)
    return()
  endif()
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, in a
  # year that starts on 1 March (so that the leap day comes last).
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR days "365 * ${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR epoch "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds} - ${sign}(${zone_hours} * 3600 + ${zone_minutes} * 60)")
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DOTFOLD_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  set(from "the environment")
elseif(NOT DOTFOLD_SOURCE_DATE_EPOCH)
  if(EXISTS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
    file(STRINGS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH DOTFOLD_SOURCE_DATE_EPOCH REGEX "^[0-9]+$" LIMIT_COUNT 1)
    set(from "the file SOURCE_DATE_EPOCH")
  endif()
  find_program(DOTFOLD_GIT git)
  if(NOT DOTFOLD_SOURCE_DATE_EPOCH AND DOTFOLD_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${DOTFOLD_GIT} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE DOTFOLD_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(from "the last commit")
  endif()
  if(NOT DOTFOLD_SOURCE_DATE_EPOCH)
    dotfold_changelog_epoch(${PROJECT_SOURCE_DIR}/packaging/debian/changelog DOTFOLD_SOURCE_DATE_EPOCH)
    set(from "packaging/debian/changelog")
  endif()
else()
  set(from "DOTFOLD_SOURCE_DATE_EPOCH")
endif()
if(NOT DOTFOLD_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No time stamp for the artefacts: set SOURCE_DATE_EPOCH (packaging/debian/changelog "
    "has no trailer line to read it from)")
endif()
message(STATUS "dotfold: SOURCE_DATE_EPOCH ${DOTFOLD_SOURCE_DATE_EPOCH}, from ${from}")
# For scripts/release.sh, which stamps its tarballs with it.
file(WRITE ${PROJECT_BINARY_DIR}/source_date_epoch ${DOTFOLD_SOURCE_DATE_EPOCH})

# Every link runs with it (binutils' PE linker stamps Dotfold.exe with it).
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DOTFOLD_SOURCE_DATE_EPOCH})
endforeach()

# And every CPack run, unless its own environment names a time; in UTC, since
# the ZIP generator writes its entries' DOS times in the local time zone.
set(DOTFOLD_CPACK_CONFIG ${PROJECT_BINARY_DIR}/DotfoldCPackOptions.cmake)
file(WRITE ${DOTFOLD_CPACK_CONFIG}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${DOTFOLD_SOURCE_DATE_EPOCH})\nendif()\n"
  "set(ENV{TZ} UTC0)\n")
set(CPACK_PROJECT_CONFIG_FILE ${DOTFOLD_CPACK_CONFIG})
