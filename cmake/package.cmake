# Installing and packaging: the programs (mutar_install_help), their manual
# pages (mutar_man_page), the licence and the Debian changelog, and a
# Debian package through CPack ("cpack -G DEB" in the build folder, or the
# "package" target).
include(GNUInstallDirs)

set(MUTAR_MAINTAINER "The Mutar authors <mutar@example.org>")

# The copyright file of the package, in Debian's machine-readable format,
# holds the text of LICENSE as it stands.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: mutar\n"
  "Upstream-Contact: ${MUTAR_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The Mutar authors\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${license}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's changelog, compressed as Debian wants it (gzip -9n: no name, no
# time stamp, so the same source gives the same bytes).
find_program(GZIP_BIN gzip)
if(GZIP_BIN)
  set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog
            ${CMAKE_BINARY_DIR}/changelog
    COMMAND ${GZIP_BIN} -9nf ${CMAKE_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(mutar_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  add_custom_target(mutar_changelog)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mutar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mutar authors")
set(CPACK_PACKAGE_CONTACT ${MUTAR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "replace literal byte patterns in a stream, one or many")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed programs carry no symbol table; their help stays readable from
# the inner copy of the help block.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MUTAR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
