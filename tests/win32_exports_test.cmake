# The export and import tables of the cross-built Windows files, as
# i686-w64-mingw32-objdump -p reads them from the files themselves.
#
# Each module exports exactly its model's functions by undecorated name
# (never _PluginInfo@4 or PluginInfo@4), records its own file name as its
# library name, and imports from system DLLs only: the GCC runtime, the C++
# library and winpthread are linked in, so nothing has to be shipped beside
# it. HLS calls the real settings-file, formatting and message-box functions.
# HLS never imports MessageBoxA, which would read its code page 932 text in
# the system's own code page.
#
# Usage: cmake -DOBJDUMP=<objdump> -DBINARY_DIR=<build-win32>
#              -DMODELS=<kcx_built_models.cmake> -P win32_exports_test.cmake
cmake_minimum_required(VERSION 3.25)

# DLLs that every 32-bit Windows has.
set(system_dlls KERNEL32.DLL MSVCRT.DLL USER32.DLL ADVAPI32.DLL SHELL32.DLL)

# What HLS itself must import: the system's settings-file, formatting and
# message-box functions, not stand-ins of its own; the question is shown wide,
# converted from code page 932, so that it reads the same whatever the
# system's code page.
set(hls_imports GetPrivateProfileIntA WritePrivateProfileStringA MultiByteToWideChar MessageBoxW
                wvsprintfA)
set(hls_refused_imports MessageBoxA)

# Every model the build makes, with the exports its .def lists, then the host.
# path | exports, sorted (- for none) | functions it must import | ones it must not
include(${MODELS})
set(cases "")
foreach(entry IN LISTS KCX_BUILT_MODELS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 exports)
  string(REPLACE "," ";" exports "${exports}")
  list(SORT exports)
  string(REPLACE ";" "," exports "${exports}")
  set(functions "")
  set(refused "")
  if(name STREQUAL "HLS")
    string(REPLACE ";" "," functions "${hls_imports}")
    string(REPLACE ";" "," refused "${hls_refused_imports}")
  endif()
  list(APPEND cases "${path}|${exports}|${functions}|${refused}")
endforeach()
list(APPEND cases "${BINARY_DIR}/kcxhost.exe|-|LoadLibraryA,GetProcAddress|")

set(failures 0)
macro(fail file)
  string(CONCAT text ${ARGN})
  message(SEND_ERROR "${file}: ${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 path)
  list(GET fields 1 expected_exports)
  list(GET fields 2 expected_functions)
  list(GET fields 3 refused_functions)
  string(REPLACE "," ";" refused_functions "${refused_functions}")
  string(REPLACE "," ";" expected_exports "${expected_exports}")
  string(REPLACE "," ";" expected_functions "${expected_functions}")
  get_filename_component(file ${path} NAME)
  if(NOT EXISTS ${path})
    fail(${file} "not built")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail(${file} "objdump failed (${status})")
    continue()
  endif()
  string(REPLACE ";" "," dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")

  # The export table: its library name, then "[   n] Name" lines under the
  # name pointer table. A file without one has no exports at all.
  set(library "")
  set(exports "")
  set(imports "")
  set(functions "")
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
      set(library "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(line MATCHES "^The Import Tables")
      set(section imports)
    elseif(line MATCHES "^(The|There is|PE File Base Relocations)")
      set(section "")
    elseif(section STREQUAL "names" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "imports" AND line MATCHES "DLL Name: (.+)$")
      string(TOUPPER "${CMAKE_MATCH_1}" dll)
      list(APPEND imports ${dll})
    elseif(section STREQUAL "imports" AND line MATCHES "^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)")
      list(APPEND functions ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT exports)

  if(expected_exports STREQUAL "-")
    if(exports)
      fail(${file} "exports nothing, found: ${exports}")
    endif()
  else()
    if(NOT library STREQUAL file)
      fail(${file} "library name is \"${library}\", expected \"${file}\"")
    endif()
    if(NOT exports STREQUAL expected_exports)
      set(missing ${expected_exports})
      set(extra ${exports})
      list(REMOVE_ITEM missing ${exports})
      list(REMOVE_ITEM extra ${expected_exports})
      set(decorated ${extra})
      list(FILTER decorated INCLUDE REGEX "@|^_")
      list(JOIN exports " " found)
      list(JOIN expected_exports " " wanted)
      list(JOIN missing " " missing)
      list(JOIN extra " " extra)
      list(JOIN decorated " " decorated)
      fail(${file} "exports [${found}], expected [${wanted}]; missing [${missing}], "
                   "extra [${extra}], of them decorated [${decorated}]")
    endif()
  endif()

  if(NOT imports)
    fail(${file} "no import table found")
  endif()
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST system_dlls)
      list(JOIN imports " " dlls)
      fail(${file} "imports ${dll}, which is not a system DLL (imports [${dlls}])")
    endif()
  endforeach()
  foreach(function IN LISTS expected_functions)
    if(NOT function IN_LIST functions)
      fail(${file} "does not import ${function}")
    endif()
  endforeach()
  foreach(function IN LISTS refused_functions)
    if(function IN_LIST functions)
      fail(${file} "imports ${function}")
    endif()
  endforeach()
  list(JOIN exports " " found)
  list(JOIN imports " " dlls)
  message(STATUS "${file}: library \"${library}\", exports [${found}], imports [${dlls}]")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
