# The installation as a user gets it: `cmake --install` of this build into a
# fresh folder, the files where the package promises them, and the installed
# host, run with no plug-in folder given, showing a colour exactly as the host
# in the build tree does (which loads the modules beside it).
#
# Usage: cmake -DBINARY_DIR=<build> -DLAYOUT=linux|windows -DMODELS=<kcx_built_models.cmake>
#              [-DRUN=<emulator;args>] -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

# The product models the build makes; the test-only ones are never installed.
include(${MODELS})
set(models "")
set(test_models "")
foreach(entry IN LISTS KCX_BUILT_MODELS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 3 test_only)
  if(test_only)
    list(APPEND test_models ${name})
  else()
    list(APPEND models ${name})
  endif()
endforeach()
if(LAYOUT STREQUAL "windows")
  # All in one folder, as the zip holds it.
  set(host kcxhost.exe)
  set(expected ${host} README.txt README-ja.txt LICENSE.txt CHANGELOG.txt plugin_interface.h)
  foreach(model IN LISTS models)
    list(APPEND expected ${model}.KCX)
  endforeach()
else()
  set(host bin/kcxhost)
  set(expected ${host} include/kcx/plugin_interface.h share/doc/kcx/README.md
      share/doc/kcx/LICENSE share/doc/kcx/CHANGELOG.md share/doc/kcx/docs/writing-a-plugin.md
      share/doc/kcx/examples/grey/CMakeLists.txt share/doc/kcx/examples/grey/GREY.def
      share/doc/kcx/examples/grey/grey.cpp
      lib/cmake/Kcx/KcxConfig.cmake lib/cmake/Kcx/KcxConfigVersion.cmake
      lib/cmake/Kcx/KcxTargets.cmake lib/cmake/Kcx/KcxModule.cmake share/pkgconfig/kcx.pc)
  foreach(model IN LISTS models)
    list(APPEND expected lib/kcx/${model}.KCX)
  endforeach()
endif()

set(root ${BINARY_DIR}/install-test)
file(REMOVE_RECURSE ${root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${root}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()

set(failures 0)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${root}/${file})
    message(SEND_ERROR "missing from the installation: ${file}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# A model made for the tests alone is never installed.
foreach(name IN LISTS test_models)
  file(GLOB_RECURSE found RELATIVE ${root} ${root}/${name}.KCX)
  if(found)
    message(SEND_ERROR "a test-only model in the installation: ${found}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# Modules are loaded by name, never linked: no import library or archive.
file(GLOB_RECURSE archives RELATIVE ${root} ${root}/*.a ${root}/*.lib)
if(archives)
  message(SEND_ERROR "libraries to link against in the installation: ${archives}")
  math(EXPR failures "${failures} + 1")
endif()

# Both hosts read the same settings file, one that does not exist.
set(options --ini ${root}/none.ini 10,20,30)
if(LAYOUT STREQUAL "windows")
  set(options --ini Z:${root}/none.ini 10,20,30)
endif()
if(LAYOUT STREQUAL "windows")
  set(built_host ${BINARY_DIR}/kcxhost.exe)
else()
  set(built_host ${BINARY_DIR}/kcxhost)
endif()
execute_process(COMMAND ${RUN} ${built_host} ${options}
                OUTPUT_VARIABLE built RESULT_VARIABLE built_status ERROR_VARIABLE built_error)
execute_process(COMMAND ${RUN} ${root}/${host} ${options}
                OUTPUT_VARIABLE installed RESULT_VARIABLE installed_status
                ERROR_VARIABLE installed_error)
if(NOT built_status EQUAL 0 OR built STREQUAL "")
  message(SEND_ERROR "the built host failed (${built_status}): ${built_error}")
  math(EXPR failures "${failures} + 1")
elseif(NOT installed_status EQUAL 0 OR NOT installed STREQUAL built)
  message(SEND_ERROR "the installed host (${installed_status}) printed\n${installed}${installed_error}"
                     "where the built host printed\n${built}")
  math(EXPR failures "${failures} + 1")
endif()

file(REMOVE_RECURSE ${root})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
message(STATUS "installed as promised; the installed host shows\n${installed}")
