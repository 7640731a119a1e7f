# The Debian package (scripts/package builds it): the installation of dist/CMakeLists.txt under
# /usr, the Debian files beside it, and the control data CPack writes.

if(NOT N64_DEB_MAINTAINER)
  message(FATAL_ERROR "N64_DEB_MAINTAINER (\"Name <address>\") names the package's maintainer; "
                      "scripts/package takes it from DEBFULLNAME and DEBEMAIL")
endif()
set(deb_doc share/doc/n64-reader)

# Squirrel 3.1 is not in Debian 12. The package carries the two libraries the programs were
# linked with, under their sonames in a private folder (the multiarch one Debian wants for
# them, which the dynamic linker does not search by itself), and the programs that use them find
# it through their RUNPATH, relative to their own folder as everything else of an installed tree.
set(deb_private_libs lib/${CMAKE_LIBRARY_ARCHITECTURE}/n64-reader)
foreach(library IN LISTS SQUIRREL_LINK_LIBRARIES)
  get_filename_component(file ${library} REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE headers
                  RESULT_VARIABLE failed)
  if(failed OR NOT headers MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "no soname in ${file}")
  endif()
  install(FILES ${file} DESTINATION ${deb_private_libs} RENAME ${CMAKE_MATCH_1})
endforeach()
set_target_properties(n64-client n64-reader PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${deb_private_libs}")

# The copyright file, and the changelog compressed as Debian wants it (gzip -9n).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${deb_doc})
set(deb_changelog ${CMAKE_BINARY_DIR}/debian/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${deb_changelog} @ONLY)
execute_process(COMMAND ${N64_GZIP} -9nf ${deb_changelog} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${deb_changelog}: ${failed}")
endif()
install(FILES ${deb_changelog}.gz DESTINATION ${deb_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME n64-reader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up N64 cartridges and move their saves with a USB reader")
set(CPACK_PACKAGE_DESCRIPTION
"N64 Reader is the client of a USB cartridge reader for Nintendo 64 game
cartridges, with a window (n64-client) and a command-line tool (n64-reader).
It shows what the reader and the cartridge are, from a built-in table of known
cartridges; dumps the cartridge ROM to a big-endian .z64 file checked against
the known good dumps; and reads and writes the cartridge's save memory (SRAM,
banked SRAM and FlashRAM), keeping a backup of the save a write replaces.
.
A test-cartridge maker and a virtual reader (FUSE) in /usr/libexec/n64-reader
let it be tried without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${N64_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link, as dpkg-shlibdeps finds them (the private Squirrel libraries
# are the package's own), and what no scan can see: the SVG plugins that draw the window's icon
# (loaded by Qt at run time), and fusermount3, which the virtual reader mounts with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${deb_private_libs})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5svg5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fuse3")
include(CPack)
