# Debian packages, made from a build tree with "cpack -G DEB" (installed under /usr):
#   libvoxbase1            libVoxBase.so.1 and the file it names (component "voxbase")
#   libvoxprtxmlparser1    libVoxPrtXMLParser.so.1 and the file it names ("runtime")
#   libvoxprtxmlparser-dev headers, the .so links, the CMake package, the pkg-config file ("dev")
#   voxprt-xml             the tool and its manual page ("tool")
# A runtime package is named after its library's SONAME, so that a new SONAME makes a new
# package which installs beside the old one. Needs file and dpkg-dev (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME "voxprtxmlparser")
set(CPACK_PACKAGE_VENDOR "VoxPrtXMLParser maintainers")
set(CPACK_PACKAGE_CONTACT "VoxPrtXMLParser maintainers <maintainers@users.noreply.c-seed-9df1e678.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Empty, else CPack puts it above each package's own summary (the first line of its description).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL voxbase runtime dev)
if(TARGET voxprt-xml)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(voxprt_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "voxprtxmlparser")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/voxprtxmlparser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on the system's libraries from the binaries themselves; the project's own
# libraries are taken from the build tree and depended on by name below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(library VoxBase VoxPrtXMLParser)
  get_target_property(dir ${library} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${library} BINARY_DIR)
  endif()
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dir})
endforeach()

set(voxprt_debian_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(voxprt_debian_build_dir ${PROJECT_BINARY_DIR}/debian)
set(voxprt_maintainer "${CPACK_PACKAGE_CONTACT}")
# Each package's name, section, summary and description: paragraphs apart by an empty line,
# which CPack turns into the control file's form.
set(voxprt_about_library
"VoxPrtXMLParser is a C++ XML document model: reference-counted element
trees behind value handles, a lenient zero-copy reader with a checker that
says where a text departs from well-formed XML, a byte-exact writer, search
and a small stylesheet transform.")
get_target_property(voxbase_soversion VoxBase SOVERSION)
get_target_property(runtime_soversion VoxPrtXMLParser SOVERSION)
set(voxbase_package "libvoxbase${voxbase_soversion}")
set(voxbase_section "libs")
set(voxbase_summary "base types of the VoxPrtXMLParser library")
set(voxbase_about "This package holds the shared library of strings, lists and message
catalogs that the XML library builds on.")
set(runtime_package "libvoxprtxmlparser${runtime_soversion}")
set(runtime_section "libs")
set(runtime_summary "C++ XML document model library")
set(runtime_about "This package holds the shared library.")
set(dev_package "libvoxprtxmlparser-dev")
set(dev_section "libdevel")
set(dev_summary "C++ XML document model library (development files)")
set(dev_about "This package holds what a build against the library needs: the headers,
the links to the shared libraries, the CMake package (find_package) and the
pkg-config file (voxprtxmlparser).")
set(tool_package "voxprt-xml")
set(tool_section "text")
set(tool_summary "command-line tool to check, query and transform XML files")
set(tool_about "voxprt-xml checks XML files, searches them, prints system information as
XML and applies stylesheets, with the VoxPrtXMLParser library.")

set(voxbase_depends "")
set(runtime_depends "${voxbase_package} (>= ${PROJECT_VERSION})")
set(dev_depends "${runtime_package} (= ${voxprt_deb_version}), ${voxbase_package} (= ${voxprt_deb_version})")
set(tool_depends "${runtime_package} (>= ${PROJECT_VERSION}), ${voxbase_package} (>= ${PROJECT_VERSION})")

# What every package carries: the machine-readable copyright and the compressed changelog
# (-n: no name or time in the header). Installed by the packaging only (EXCLUDE_FROM_ALL),
# never by a plain install.
configure_file(${voxprt_debian_dir}/changelog.in ${voxprt_debian_build_dir}/changelog.Debian @ONLY)
find_program(VOXPRT_GZIP gzip)
if(VOXPRT_GZIP)
  execute_process(COMMAND ${VOXPRT_GZIP} -9 -n -f -k ${voxprt_debian_build_dir}/changelog.Debian
                  RESULT_VARIABLE status)
endif()
if(NOT VOXPRT_GZIP OR NOT status EQUAL 0)
  message(WARNING "No gzip: the Debian packages will lack their changelog")
  file(REMOVE ${voxprt_debian_build_dir}/changelog.Debian.gz)
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} var)
  set(package ${${component}_package})
  set(CPACK_DEBIAN_${var}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${var}_PACKAGE_SECTION ${${component}_section})
  set(CPACK_DEBIAN_${var}_PACKAGE_DEPENDS "${${component}_depends}")
  set(CPACK_DEBIAN_${var}_DESCRIPTION
      "${${component}_summary}\n${voxprt_about_library}\n\n${${component}_about}")
  install(FILES ${voxprt_debian_dir}/copyright ${voxprt_debian_build_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL OPTIONAL)
  # Lintian asks the first upload to Debian's archive to close its "intent to package" bug;
  # these packages are not uploaded there, so there is no such bug to close.
  file(WRITE ${voxprt_debian_build_dir}/overrides/${package}
       "# Not uploaded to Debian's archive: no intent-to-package bug to close.\n"
       "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${voxprt_debian_build_dir}/overrides/${package}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The runtime packages declare what their library's users depend on (shlibs) and have the
# loader cache rebuilt by dpkg's trigger instead of maintainer scripts.
foreach(component voxbase runtime)
  string(TOUPPER ${component} var)
  if(component STREQUAL "voxbase")
    set(library VoxBase)
  else()
    set(library VoxPrtXMLParser)
  endif()
  set(soversion ${${component}_soversion})
  set(control ${voxprt_debian_build_dir}/${component})
  file(MAKE_DIRECTORY ${control})
  file(WRITE ${control}/shlibs "lib${library} ${soversion} ${${component}_package} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_${var}_PACKAGE_CONTROL_EXTRA "${control}/shlibs;${control}/triggers")
endforeach()

# Adjustments for the fixed /usr prefix of the packages (see the scripts).
set(CPACK_VOXPRT_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_PRE_BUILD_SCRIPTS ${voxprt_debian_dir}/PackagePreBuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${voxprt_debian_dir}/PackagePostBuild.cmake)

include(CPack)
