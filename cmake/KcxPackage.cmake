# What `cmake --install` lays out, and the release packages CPack makes of it
# (`cpack --config <build>/CPackConfig.cmake`, or the `package` target;
# scripts/release makes the archives that ship, and their checksums).
#
# Windows, in a zip whose one top folder is kcx-<version>-win32/: the modules
# beside the host, which loads them from its own folder as the real host keeps
# its plug-ins, and the documents with CRLF line ends:
#   kcxhost.exe  and the .KCX file of every product model
#   README.txt  README-ja.txt (UTF-8 with a byte-order mark)  LICENSE.txt  CHANGELOG.txt
#   plugin_interface.h             to write another model against
# Linux, in a tarball (and a Debian package, prefix /usr):
#   bin/kcxhost
#   lib/kcx/*.KCX                  the plug-in folder the installed host reads
#   include/kcx/plugin_interface.h
#   share/man/man1/kcxhost.1       (host/CMakeLists.txt installs the man page)
#   share/doc/kcx/README.md LICENSE CHANGELOG.md
# and on both, the SDK to build a module outside this tree (below; on Windows
# only with --component sdk, which scripts/release packs as its own archive,
# kcx-<version>-win32-sdk.zip):
#   include/kcx/plugin_interface.h
#   lib/cmake/Kcx/                 find_package(Kcx): Kcx::interface,
#                                  Kcx::module_base and kcx_add_module
#   share/pkgconfig/kcx.pc         the header's flags
#   share/doc/kcx/docs/writing-a-plugin.md
#   share/doc/kcx/examples/grey/   the guide's example: CMakeLists.txt GREY.def grey.cpp
#   share/doc/kcx/examples/unit/   its text example: CMakeLists.txt UNIT.def unit.cpp
#   share/kcx/dll_entry.cpp        (Windows) the library entry of a module
#   share/kcx/toolchain-mingw-i686.cmake  (Windows) the cross toolchain
#   LICENSE.txt                    (Windows; on Linux in share/doc/kcx)
include(GNUInstallDirs)

if(WIN32)
  set(KCX_INSTALL_BINDIR .)
  set(KCX_INSTALL_PLUGINDIR .)
  # The documents as a Windows user opens them, in Notepad.
  set(docs ${CMAKE_BINARY_DIR}/packaging)
  foreach(document IN ITEMS README.txt README-ja.txt)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/${document}.in ${docs}/${document}
                   @ONLY NEWLINE_STYLE CRLF)
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${docs}/LICENSE.txt NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${docs}/CHANGELOG.txt NEWLINE_STYLE CRLF)
  install(FILES ${docs}/README.txt ${docs}/README-ja.txt ${docs}/LICENSE.txt ${docs}/CHANGELOG.txt
                ${CMAKE_SOURCE_DIR}/interface/plugin_interface.h
          DESTINATION .)
else()
  set(KCX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # ../lib/kcx from the host's folder, in every prefix: not the multiarch
  # library folder, as the host finds its plug-ins beside its own folder.
  set(KCX_INSTALL_PLUGINDIR lib/kcx)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
                ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kcx)
endif()

# The SDK. kcx_add_module is cmake/KcxModule.cmake itself, the file this tree
# builds its modules with; the tree's own additions (cmake/KcxModelLists.cmake)
# stay here. The package is for one system and one word size: find_package
# passes over it for another (KcxConfigVersion.cmake, KcxConfig.cmake).
include(CMakePackageConfigHelpers)
if(WIN32)
  # Not in the users' folder: a separate developer archive.
  set(sdk COMPONENT sdk EXCLUDE_FROM_ALL)
else()
  set(sdk COMPONENT sdk)
endif()
set(KCX_SDK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kcx)
set(sdk_files ${CMAKE_BINARY_DIR}/packaging/sdk)
install(FILES ${CMAKE_SOURCE_DIR}/interface/plugin_interface.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kcx ${sdk})
install(TARGETS kcx_interface kcx_module_base EXPORT KcxTargets ${sdk})
install(EXPORT KcxTargets NAMESPACE Kcx:: DESTINATION ${KCX_SDK_CMAKEDIR} ${sdk})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/sdk/KcxConfig.cmake.in
                              ${sdk_files}/KcxConfig.cmake INSTALL_DESTINATION ${KCX_SDK_CMAKEDIR}
                              NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${sdk_files}/KcxConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${sdk_files}/KcxConfig.cmake ${sdk_files}/KcxConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/KcxModule.cmake
        DESTINATION ${KCX_SDK_CMAKEDIR} ${sdk})
configure_file(${CMAKE_SOURCE_DIR}/packaging/sdk/kcx.pc.in ${sdk_files}/kcx.pc @ONLY)
install(FILES ${sdk_files}/kcx.pc DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig ${sdk})
# The guide and its example, laid out as in this tree so that the guide's
# links to ../examples/grey resolve where they are installed.
install(FILES ${CMAKE_SOURCE_DIR}/docs/writing-a-plugin.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kcx/docs ${sdk})
install(FILES ${CMAKE_SOURCE_DIR}/examples/grey/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/grey/GREY.def ${CMAKE_SOURCE_DIR}/examples/grey/grey.cpp
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kcx/examples/grey ${sdk})
install(FILES ${CMAKE_SOURCE_DIR}/examples/unit/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/unit/UNIT.def ${CMAKE_SOURCE_DIR}/examples/unit/unit.cpp
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kcx/examples/unit ${sdk})
if(WIN32)
  # The toolchain this tree cross-builds with, for building a module with
  # the SDK zip on Linux.
  install(FILES ${CMAKE_SOURCE_DIR}/interface/dll_entry.cpp
                ${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kcx ${sdk})
  install(FILES ${docs}/LICENSE.txt DESTINATION . ${sdk})
endif()

if(TARGET kcxhost)
  install(TARGETS kcxhost RUNTIME DESTINATION ${KCX_INSTALL_BINDIR})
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

set(CPACK_PACKAGE_NAME kcx)
set(CPACK_PACKAGE_VENDOR "the kcx authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour-model plug-ins (.KCX) and their reference host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kcx-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME kcx-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

  # The Debian package (`cpack -G DEB`): /usr/bin/kcxhost, the modules in
  # /usr/lib/kcx, the header in /usr/include/kcx; its dependencies are those
  # dpkg-shlibdeps finds in the files. cmake/KcxDebian.cmake puts the
  # Debian documents in place in the staged tree.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(KCX_PACKAGE_CONTACT "the kcx authors <kcx@example.org>" CACHE STRING
      "The Debian package's maintainer, name and address")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KCX_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Colour-model plug-ins that each convert an 8-bit RGB colour to a\n"
      "notation and back, and kcxhost, which loads them as a host tool does:\n"
      "it shows a colour in every notation, converts colours in\n"
      "bulk, checks that a module keeps the plug-in contract and draws a\n"
      "model's values as a picture.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  set(CPACK_KCX_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KcxDebian.cmake)
endif()
include(CPack)
