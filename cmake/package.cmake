# The Debian package: scripts/package runs CPack's DEB generator on a tree configured with the
# /usr prefix. Everything the install rules put in place goes in one package; the libraries it
# needs come from dpkg-shlibdeps, and what they cannot see (the toolkit's platform plugins, a
# font for the texts) is named here.
set(TAVRIN_MAINTAINER "Tavrin maintainers <maintainers@tavrin.example.org>")

# The copyright file and the changelog where Debian keeps them, the changelog compressed
# reproducibly (no name or time stamp in the gzip header).
set(TAVRIN_PKG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrin)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(tavrin_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TAVRIN_PKG_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVRIN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVRIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "under-monitor display with tally lamps for a video router")
# CPack puts the summary first and indents each of these lines by one blank itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavrin shows the source routed to one destination of a broadcast video router,
between a red and a green tally lamp, fed over TCP by a gateway on the router's
control bus. It can also drive a wall of displays, TSL UMD output and tally
pages for browsers.
.
The same program runs as a hub without a screen (tavrin --headless), one
systemd service per studio. A stand-in gateway for demos and tests is included.")
include(CPack)
