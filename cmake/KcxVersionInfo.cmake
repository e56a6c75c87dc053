# kcx_version_info(<target> FILENAME <file name> DESCRIPTION <text>)
#
# On Windows, gives the target a VERSIONINFO resource: the file and product
# version from project(), the description, the file's own name as original
# and internal name, the copyright line of LICENSE and the product name.
# Elsewhere it does nothing, so callers need no test of their own.
if(WIN32)
  enable_language(RC)
endif()
set(KCX_VERSION_INFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versioninfo.rc.in)
set(KCX_PRODUCT_NAME "kcx colour-model plug-ins")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE KCX_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

function(kcx_version_info target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILENAME;DESCRIPTION" "" ${ARGN})
  set(KCX_VI_FILENAME ${ARG_FILENAME})
  set(KCX_VI_DESCRIPTION ${ARG_DESCRIPTION})
  set(KCX_VI_COPYRIGHT ${KCX_COPYRIGHT})
  set(KCX_VI_PRODUCT ${KCX_PRODUCT_NAME})
  set(KCX_VI_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(KCX_VI_FILETYPE VFT_APP)
  else()
    set(KCX_VI_FILETYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${KCX_VERSION_INFO_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
