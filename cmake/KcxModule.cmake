# kcx_add_module(<target> NAME <model> DEF <file.def> SOURCES <src>...
#                [LIBRARIES <lib>...])
#
# Builds <model>.KCX, a colour-model plug-in as a host loads it: a shared
# library named after its model, exporting exactly the functions its .def
# file lists, under those undecorated names, and nothing else.
#
# The module's .def file is the one list of its exports: on Windows it names
# the undecorated exports, each an alias of its __stdcall symbol, and on ELF
# the same names become a version script. Everything else is hidden. On
# Windows the module gets the library entry of Kcx::module_base and, built
# with mingw-w64, the GCC runtime and C++ library linked in, so that it
# imports only system DLLs and runs from any folder.
#
# This file is the same for this project's own build and for a module built
# outside it with find_package(Kcx), which installs it beside KcxConfig.cmake.
# Within the kcx tree, whose cmake/KcxModelLists.cmake defines
# kcx_record_module, a module may also take the tree's own options, which
# that command records (see there):
#                [EXACT_INVERSE] [HOST_DESCRIPTION <file.cpp>] [BENCH <file.h>]
#                [MEANT_WRAPS <file.ignorelist>] [TEST_ONLY | UNLISTED]
# Outside the tree they are refused.
include_guard(GLOBAL)

function(kcx_add_module target)
  cmake_parse_arguments(ARG "EXACT_INVERSE;TEST_ONLY;UNLISTED"
                        "NAME;DEF;HOST_DESCRIPTION;BENCH;MEANT_WRAPS" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DEF OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kcx_add_module(${target}): NAME, DEF and SOURCES are needed")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kcx_add_module(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(in_tree FALSE)
  if(COMMAND kcx_record_module)
    set(in_tree TRUE)
  endif()
  foreach(option IN ITEMS EXACT_INVERSE TEST_ONLY UNLISTED HOST_DESCRIPTION BENCH MEANT_WRAPS)
    if(ARG_${option} AND NOT in_tree)
      message(FATAL_ERROR "kcx_add_module(${target}): ${option} is an option of the kcx tree's own modules")
    endif()
  endforeach()
  if(ARG_TEST_ONLY AND ARG_UNLISTED)
    message(FATAL_ERROR "kcx_add_module(${target}): TEST_ONLY and UNLISTED exclude each other")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME}
    PREFIX ""
    SUFFIX ".KCX"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE Kcx::module_base ${ARG_LIBRARIES})

  cmake_path(ABSOLUTE_PATH ARG_DEF BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(STRINGS ${def} export_lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*")
  set(exports "")
  foreach(line IN LISTS export_lines)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" name "${line}")
    list(APPEND exports ${name})
  endforeach()
  if(NOT exports)
    message(FATAL_ERROR "kcx_add_module(${target}): ${def} lists no export")
  endif()
  set_target_properties(${target} PROPERTIES KCX_MODEL ${ARG_NAME} KCX_EXPORTS "${exports}")

  if(WIN32)
    # The .def file names the undecorated exports, each an alias of its
    # __stdcall symbol (PluginInfo = PluginInfo@4), and nothing else. The
    # library entry comes with Kcx::module_base.
    target_sources(${target} PRIVATE ${def})
    if(MINGW)
      # No runtime DLL beside the module: the GCC runtime, the C++ library and
      # winpthread are linked in, so only system DLLs are imported.
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
  else()
    list(JOIN exports "; " global)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map)
    file(WRITE ${map} "{\n  global: ${global};\n  local: *;\n};\n")
    # GCC marks some symbols unique, which would keep a module from unloading.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()

  if(in_tree)
    set(kind product)
    if(ARG_TEST_ONLY)
      set(kind test-only)
    elseif(ARG_UNLISTED)
      set(kind unlisted)
    endif()
    kcx_record_module(${target} "${kind}" "${ARG_EXACT_INVERSE}" "${ARG_HOST_DESCRIPTION}"
                      "${ARG_BENCH}" "${ARG_MEANT_WRAPS}")
  endif()
endfunction()
