# Installing and packaging: the programs (mutar_install_help), their manual
# pages (mutar_man_page), the library with its headers, the Python module,
# the licence and the Debian changelog; and Debian packages through CPack
# ("cpack -G DEB" in the build folder, or the "package" target), one for
# each install component:
#   programs     mutar           the programs and their manual pages
#   library      libmutar4       the shared library, by its soname
#   development  libmutar-dev    headers, the static library, the link-time
#                                name, the pkg-config file and CMake package
#   python       python3-mutar   the module, for Debian's python3
# The programs link the engines statically, as they always have (start-up
# time), so their package depends on no library of ours.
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
set(MUTAR_PACKAGES mutar libmutar${PROJECT_VERSION_MAJOR} libmutar-dev)
set(MUTAR_COMPONENTS programs library development)
if(MUTAR_PYTHON_VERSION)
  list(APPEND MUTAR_PACKAGES python3-mutar)
  list(APPEND MUTAR_COMPONENTS python)
endif()
# Each package has its copyright file and changelog in its own folder; the
# plain install, the programs alone, has those of mutar.
function(mutar_package_docs file)
  foreach(pkg comp IN ZIP_LISTS MUTAR_PACKAGES MUTAR_COMPONENTS)
    set(exclude EXCLUDE_FROM_ALL)
    if(comp STREQUAL "programs")
      set(exclude)
    endif()
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${comp}
            ${exclude})
  endforeach()
endfunction()
mutar_package_docs(${CMAKE_BINARY_DIR}/copyright)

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
else()
  add_custom_target(mutar_changelog)
  set(changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
endif()
mutar_package_docs(${changelog})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mutar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mutar authors")
set(CPACK_PACKAGE_CONTACT ${MUTAR_MAINTAINER})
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MUTAR_COMPONENTS})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME mutar)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libmutar${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file, from which packages that link the library take their
# dependency, and the trigger that refreshes the linker's cache. CPack
# writes maintainer scripts that call ldconfig, which lintian warns of, for
# a library package unless postinst and postrm are among its extra control
# files; it leaves out a name given there whose file does not exist (with a
# warning), so these two, which do not, keep the package without scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/library/triggers
    ${CMAKE_SOURCE_DIR}/packaging/library/postinst ${CMAKE_SOURCE_DIR}/packaging/library/postrm)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmutar-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libmutar${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-mutar)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one interpreter version.
if(python IN_LIST MUTAR_COMPONENTS)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\1" major ${MUTAR_PYTHON_VERSION})
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" minor ${MUTAR_PYTHON_VERSION})
  math(EXPR next "${minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${MUTAR_PYTHON_VERSION}~), python3 (<< ${major}.${next})")
endif()
# Each package has its description in packaging/description-COMPONENT.txt,
# the summary on its first line.
foreach(comp IN LISTS MUTAR_COMPONENTS)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/description-${comp}.txt text)
  string(TOUPPER ${comp} up)
  string(REGEX REPLACE "\n$" "" CPACK_DEBIAN_${up}_DESCRIPTION "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/packaging/description-${comp}.txt)
endforeach()
include(CPack)
