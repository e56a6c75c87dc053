# The SDK as a plug-in author gets it: `cmake --install` of this build into a
# fresh prefix, each example installed beside the guide (as the guide's links
# ../examples/grey and ../examples/unit have it) copied out and built against that prefix alone,
# for Windows with the cross toolchain the SDK holds, and the installed host's `check` run on the
# module it makes as a CI job runs it (--strict, with a JUnit report, read
# back): it must conform. On Linux, kcx.pc gives the flags that find the
# installed header. The installed kcx_add_module must be the tree's own
# cmake/KcxModule.cmake, byte for byte.
#
# Usage: cmake -DBINARY_DIR=<build> -DSOURCE_DIR=<tree> -DLAYOUT=linux|windows
#              -DGENERATOR=<generator> -DCXX_COMPILER=<compiler>
#              [-DTOOLCHAIN=<file>] [-DRUN=<emulator;args>] -P sdk_example_test.cmake
cmake_minimum_required(VERSION 3.25)

set(root ${BINARY_DIR}/sdk-example-test)
set(prefix ${root}/prefix)
file(REMOVE_RECURSE ${root})

function(run what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Everything a user installs, and on Windows the SDK, which only its own
# component installs.
run("cmake --install" ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
if(LAYOUT STREQUAL "windows")
  run("cmake --install --component sdk"
      ${CMAKE_COMMAND} --install ${BINARY_DIR} --component sdk --prefix ${prefix})
  set(host ${prefix}/kcxhost.exe)
  set(drive "Z:")
else()
  set(host ${prefix}/bin/kcxhost)
  set(drive "")
endif()
set(package_dir ${prefix}/lib/cmake/Kcx)

file(SHA256 ${SOURCE_DIR}/cmake/KcxModule.cmake tree_module)
file(SHA256 ${package_dir}/KcxModule.cmake installed_module)
if(NOT tree_module STREQUAL installed_module)
  message(FATAL_ERROR "the installed ${package_dir}/KcxModule.cmake is not the tree's "
                      "cmake/KcxModule.cmake")
endif()

# The pkg-config file gives the flags that find the header.
if(NOT LAYOUT STREQUAL "windows")
  find_program(pkg_config NAMES pkg-config pkgconf)
  if(pkg_config)
    run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/share/pkgconfig
        ${pkg_config} --cflags kcx)
    string(STRIP "${output}" flags)
    string(REGEX REPLACE "^-I" "" include_dir "${flags}")
    cmake_path(NORMAL_PATH include_dir)
    if(NOT include_dir STREQUAL "${prefix}/include")
      message(FATAL_ERROR "pkg-config --cflags kcx gives \"${flags}\", not -I${prefix}/include")
    endif()
    run("compiling the example with the flags of kcx.pc" ${CXX_COMPILER} -fsyntax-only ${flags}
        ${prefix}/share/doc/kcx/examples/grey/grey.cpp)
  else()
    message(STATUS "no pkg-config: kcx.pc left unchecked")
  endif()
endif()

# Each example installed beside the guide: examples/DIR holds MODEL.def
# and DIR.cpp.
function(check_example dir model)
  # The installed example, outside the prefix and the tree; it must be the
  # tree's, file for file.
  set(installed_example ${prefix}/share/doc/kcx/examples/${dir})
  if(NOT EXISTS ${prefix}/share/doc/kcx/docs/writing-a-plugin.md)
    message(FATAL_ERROR "no guide installed in ${prefix}/share/doc/kcx/docs/")
  endif()
  foreach(name IN ITEMS CMakeLists.txt ${model}.def ${dir}.cpp)
    if(NOT EXISTS ${installed_example}/${name})
      message(FATAL_ERROR "the example's ${name} is not installed in ${installed_example}")
    endif()
    file(SHA256 ${installed_example}/${name} installed_file)
    file(SHA256 ${SOURCE_DIR}/examples/${dir}/${name} tree_file)
    if(NOT installed_file STREQUAL tree_file)
      message(FATAL_ERROR "the installed ${name} is not the tree's examples/${dir}/${name}")
    endif()
  endforeach()
  file(COPY ${installed_example}/ DESTINATION ${root}/example)
  set(configure ${CMAKE_COMMAND} -S ${root}/example -B ${root}/build -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(LAYOUT STREQUAL "windows")
    # The SDK's own cross toolchain, which confines find_package to its root:
    # the package folder is named, as docs/writing-a-plugin.md says.
    set(toolchain ${prefix}/share/kcx/toolchain-mingw-i686.cmake)
    if(NOT EXISTS ${toolchain})
      message(FATAL_ERROR "the SDK holds no cross toolchain: no ${toolchain}")
    endif()
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DKcx_DIR=${package_dir})
  else()
    list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  run("configuring the example" ${configure})
  file(STRINGS ${root}/build/CMakeCache.txt found REGEX "^Kcx_DIR:")
  string(REGEX REPLACE "^Kcx_DIR:[A-Z]*=" "" found "${found}")
  if(NOT found STREQUAL package_dir)
    message(FATAL_ERROR "the example found the package elsewhere: ${found}")
  endif()
  run("building the example" ${CMAKE_COMMAND} --build ${root}/build)
  set(module ${root}/build/${model}.KCX)
  if(NOT EXISTS ${module})
    message(FATAL_ERROR "the example's build made no ${model}.KCX:\n${output}")
  endif()

  # As docs/writing-a-plugin.md has a CI job run it.
  set(report ${root}/kcx-check-${dir}.xml)
  # (With all the time it needs: a busy machine under wine loads a module slowly.)
  run("kcxhost check" ${RUN} ${host} check --strict --budget 86400 --junit ${drive}${report}
      ${drive}${module})
  if(NOT output MATCHES "${model}.KCX conforms")
    message(FATAL_ERROR "kcxhost check did not find the example conforming:\n${output}")
  endif()
  file(READ ${report} junit)
  if(NOT junit MATCHES "<testsuite name=\"${model}.KCX\" tests=\"[1-9][0-9]*\" failures=\"0\" errors=\"0\"")
    message(FATAL_ERROR "the JUnit report of kcxhost check is not one of a conforming ${model}.KCX:\n"
                        "${junit}")
  endif()
  file(REMOVE_RECURSE ${root}/example ${root}/build)
  message(STATUS "the example ${dir}, built against the installed package alone:\n${output}")
endfunction()

check_example(grey GREY)
check_example(unit UNIT)
file(REMOVE_RECURSE ${root})
