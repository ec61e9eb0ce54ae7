# The Debian package of vor, built by CPack from the build folder:
#   cpack -G DEB
# It holds what `cmake --install` installs (the program, its manual page,
# /etc/vortab and /etc/vorsmartrest, the /var/log folder of the execution
# log) with the two /etc files as configuration files that upgrades keep, and
# maintainer scripts that create the execution log and remove it on purge.
# cdsetup runs from the installation CD and imgwrite under Windows NT, so
# neither has a place in a package for the installed Linux system.

# The package version is vor's own release number.
file(STRINGS ${CMAKE_SOURCE_DIR}/vor/base/release.h release_lines REGEX "kRelease(Major|Minor) = ")
string(REGEX REPLACE ".*kReleaseMajor = ([0-9]+).*" "\\1" vor_release_major "${release_lines}")
string(REGEX REPLACE ".*kReleaseMinor = ([0-9]+).*" "\\1" vor_release_minor "${release_lines}")
set(VOR_VERSION "${vor_release_major}.${vor_release_minor}")
set(VOR_MAINTAINER "vor backup suite maintainers <maintainers@users.noreply.c-seed-6cd86558.example>"
    CACHE STRING "Maintainer named in the Debian package")

# The package's documentation folder: copyright and a compressed changelog.
set(vor_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${vor_changelog} @ONLY)
add_custom_command(OUTPUT ${vor_changelog}.gz
  COMMAND gzip -9n -c ${vor_changelog} > ${vor_changelog}.gz
  DEPENDS ${vor_changelog}
  COMMENT "Compressing the package changelog")
add_custom_target(vor_package_changelog DEPENDS ${vor_changelog}.gz)
add_dependencies(vor vor_package_changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${vor_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vor)
set(CPACK_PACKAGE_VERSION ${VOR_VERSION})
set(CPACK_PACKAGE_CONTACT "${VOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archiver for backups on tapes, disks, files and remote devices")
# The summary makes the first line; this is the long description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vor writes trees of files to tape drives, disk devices, plain files, pipes
or a device on another host, in 2048-byte checksummed blocks that span any
number of volumes, optionally LZW-compressed per file, and reads them back:
create, extract, table of contents, inspect, difference against the disk,
header information and media estimate.
.
Devices are described in the device table /etc/vortab; every diagnostic is
a numbered message, every run is recorded in /var/log/vorexeclog, and the
exit code tells scripts how the run went.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# cpack packs what is built: build vor first (the package does not wait for
# the tests to be built).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# /etc and /var/log are absolute places, so the package is staged with DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
