# Run by CPack in the staged tree before it makes a package: for the Debian
# package only, the documents as Debian lays them out. The copyright file
# (the licence in Debian's machine-readable form), a changelog in Debian's
# form, and the man page and the other documents compressed (gzip -n: no
# name or time in the header). Other packages are left as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/kcx)
if(NOT IS_DIRECTORY ${doc})
  message(FATAL_ERROR "KcxDebian.cmake: no ${doc} in the staged tree")
endif()

# copyright: the licence's copyright line and text, indented as a field.
file(READ ${CPACK_KCX_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "KcxDebian.cmake: no copyright line in LICENSE")
endif()
set(holders ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " text "${text}")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND copyright "Upstream-Name: kcx\n\nFiles: *\nCopyright: ${holders}\nLicense: Expat\n ${text}\n")
file(WRITE ${doc}/copyright "${copyright}")
# The licence is in the copyright file.
file(REMOVE ${doc}/LICENSE)

# changelog.gz, as Debian's tools read it; the history is CHANGELOG.md.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()
execute_process(COMMAND date -u -R -d @${epoch} OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${doc}/changelog
     "kcx (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}: see CHANGELOG.md.gz.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")

file(GLOB_RECURSE to_compress ${root}/share/man/*.1 ${doc}/*.md ${doc}/changelog)
foreach(file IN LISTS to_compress)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
