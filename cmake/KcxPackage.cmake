# What `cmake --install` lays out, and the release package CPack makes of it
# (`cpack --config <build>/CPackConfig.cmake`, or the `package` target).
#
# Windows, in a zip: the modules beside the host, which loads them from its
# own folder, as the real host keeps its plug-ins:
#   bin/kcxhost.exe  bin/HLS.KCX bin/CMYK.KCX bin/YUV.KCX bin/DWORD.KCX bin/CMY.KCX
#   README.md
# Linux, in a tarball:
#   bin/kcxhost
#   lib/kcx/*.KCX                  the plug-in folder the installed host reads
#   include/plugin_interface.h     to write another model against
#   share/doc/kcx/README.md
# (host/CMakeLists.txt installs the host itself, and its man page.)
include(GNUInstallDirs)

if(WIN32)
  set(KCX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_BINDIR})
  set(KCX_INSTALL_DOCDIR .)
else()
  # ../lib/kcx from the host's folder, in every prefix.
  set(KCX_INSTALL_PLUGINDIR lib/kcx)
  set(KCX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kcx)
  install(FILES ${CMAKE_SOURCE_DIR}/interface/plugin_interface.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

get_property(kcx_install_modules GLOBAL PROPERTY KCX_MODULE_TARGETS)
foreach(module IN LISTS kcx_install_modules)
  # A module is loaded by name, never linked: its import library (Windows)
  # stays out of the installation.
  install(TARGETS ${module}
          RUNTIME DESTINATION ${KCX_INSTALL_PLUGINDIR}
          LIBRARY DESTINATION ${KCX_INSTALL_PLUGINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT import-libraries EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KCX_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kcx)
set(CPACK_PACKAGE_VENDOR "Talvek")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Colour-model plug-ins (.KCX) and their reference host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kcx-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME kcx-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
