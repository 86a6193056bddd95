# The Debian package, `cpack -G DEB`: both programs stripped, with the desktop entry, the icon,
# the manual pages, the completion and the dissector, its dependencies read from the programs.
# The version is the project's, so it is written in one place.

set(TOLVANER_MAINTAINER "Tolvaner maintainers <maintainers@tolvaner.example>"
  CACHE STRING "The Debian package's maintainer, as Name <address>")

# Debian keeps a package's own documents in a folder named after the package, whatever the
# project calls itself, and wants a copyright file and a compressed changelog there.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tolvaner)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${doc_dir})
# The date honours SOURCE_DATE_EPOCH, for builds that must repeat.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
tolvaner_gzip(${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvaner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOLVANER_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Lines of the long description stay within 80 columns with the space Debian puts before each.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "test tool for serial links that speak the Tolvaner protocol
A window that talks to one serial port: set the port, the line and the link
(network, sender, receiver, retransmitters, preamble), type bytes and send them
as a Tolvaner frame, and see the frames the device answers with, checked block
by block.
.
tolvaner-cli does the same from the shell: it builds and decodes frames, sends
a frame and waits for the answer, prints what arrives with timestamps, writes
pcapng captures that the included Wireshark dissector reads, lists the serial
ports, and plays a virtual device on a pseudo-terminal, so the window can be
tried without hardware.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, so the programs do not name it; without it the
# window cannot start.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The face the window's layout was drawn for; another sans-serif face works, less neatly.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark")
include(CPack)
