# scripts/check-release-version, which scripts/release runs first, on a table
# of changelogs and on the tree's own: a release is refused unless the first
# versioned section of the changelog is the project's version with a date and
# an [Unreleased] section above it is empty.
#
# Usage: cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<folder> -P release_version_test.cmake
cmake_minimum_required(VERSION 3.25)

set(checker ${SOURCE_DIR}/scripts/check-release-version)
set(work ${WORK_DIR}/release-version-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(kcx VERSION 2.3.4 LANGUAGES C CXX)\n")

set(head "# Changelog\n\nIntroduction.\n\n")
set(entry "### Added\n\n- Something.\n\n")
# name | changelog after its head | passes | what the output says
set(cases
  "DatedProjectVersion|## [2.3.4] - 2026-12-25\n\n${entry}## [1.0.0] - 2026-01-01\n|1|2.3.4 2026-12-25"
  "EmptyUnreleasedAbove|## [Unreleased]\n\n## [2.3.4] - 2026-12-25\n\n${entry}|1|2.3.4 2026-12-25"
  "ChangesStillUnreleased|## [Unreleased]\n\n${entry}## [2.3.4] - 2026-12-25\n|0|the [Unreleased] section is not empty"
  "OnlyUnreleased|## [Unreleased]\n\n${entry}|0|the [Unreleased] section is not empty"
  "OlderVersionFirst|## [2.3.3] - 2026-12-20\n\n${entry}|0|the first release is 2.3.3, but the project is 2.3.4"
  "UndatedVersion|## [2.3.4]\n\n${entry}|0|is not \"## [2.3.4] - YYYY-MM-DD\""
  "NoSectionAtAll|Nothing yet.\n|0|no section \"## [2.3.4] - YYYY-MM-DD\"")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 body)
  list(GET fields 2 passes)
  list(GET fields 3 says)
  string(REPLACE "\\n" "\n" body "${body}")
  file(WRITE ${work}/${name}.md "${head}${body}")
  execute_process(COMMAND ${checker} ${work}/${name}.md ${work}/CMakeLists.txt
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(said "${out}${err}")
  string(FIND "${said}" "${says}" at)
  if((passes AND NOT status EQUAL 0) OR (NOT passes AND status EQUAL 0) OR at EQUAL -1)
    message(SEND_ERROR "${name}: expected ${passes} (1 passes) saying \"${says}\"; "
                       "exit status ${status}, said: ${said}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ${said}")
  endif()
endforeach()

# The tree itself: releasable as the version its CMakeLists.txt names.
execute_process(COMMAND ${checker} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(SEND_ERROR "the tree is not releasable: ${err}")
  math(EXPR failures "${failures} + 1")
else()
  message(STATUS "the tree: ${out}")
endif()
file(REMOVE_RECURSE ${work})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
