# A Debian package of everything the install rules put in place: both libraries, the public
# headers, the CMake package, the pkg-config file, the voxprt-xml tool and its manual page.
# Made from a build tree with "cpack -G DEB" (installed under /usr).
set(CPACK_PACKAGE_NAME "voxprtxmlparser")
set(CPACK_PACKAGE_VENDOR "VoxPrtXMLParser maintainers")
set(CPACK_PACKAGE_CONTACT "VoxPrtXMLParser maintainers <maintainers@users.noreply.c-seed-9df1e678.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A C++ XML document model: reference-counted element trees behind \
value handles, a lenient zero-copy reader with a checker that says where a text departs from \
well-formed XML, a byte-exact writer, search and a small stylesheet transform; with the \
voxprt-xml tool and its manual page.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/voxprtxmlparser")
# Dependencies from the binaries themselves when dpkg-shlibdeps (dpkg-dev) is there; the
# libraries of the package are found beside each other through their RPATH.
find_program(VOXPRT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VOXPRT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
