# kcx_add_module(<target> NAME <model> DEF <file.def> SOURCES <src>... [LIBRARIES <lib>...])
#
# Builds <model>.KCX in the top of the build tree. The module's .def file is the
# one list of its exports: on Windows it names the undecorated exports, and on
# ELF the same names become a version script, so nothing else is exported.
set(KCX_INTERFACE_DIR ${CMAKE_CURRENT_LIST_DIR}/../interface)

function(kcx_add_module target)
  cmake_parse_arguments(ARG "" "NAME;DEF" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME}
    PREFIX ""
    SUFFIX ".KCX"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PRIVATE kcx_interface ${ARG_LIBRARIES})

  set(def ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DEF})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(STRINGS ${def} export_lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*")
  set(exports "")
  foreach(line IN LISTS export_lines)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" name "${line}")
    list(APPEND exports ${name})
  endforeach()
  set_target_properties(${target} PROPERTIES KCX_EXPORTS "${exports}")

  if(WIN32)
    # The .def file names the undecorated exports, each an alias of its
    # __stdcall symbol (PluginInfo = PluginInfo@4), and nothing else. The
    # entry point reports success and does nothing.
    target_sources(${target} PRIVATE ${def} ${KCX_INTERFACE_DIR}/dll_entry.cpp)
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

  # Tests and tools that load every module depend on this list.
  set_property(GLOBAL APPEND PROPERTY KCX_MODULE_TARGETS ${target})
endfunction()
