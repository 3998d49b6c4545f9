# Install rules: both libraries, the public headers, a CMake package and a
# pkg-config file. Each file belongs to the component of the Debian package
# that ships it (see VoxPrtPackage.cmake): "voxbase" and "runtime" hold one
# shared library each (the file and its SONAME link), "dev" what a build
# against them needs, "tool" the voxprt-xml program.
include(CMakePackageConfigHelpers)

set(VOXPRT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VoxPrtXMLParser)
# Shared libraries are read, never executed: installed 0644, as Debian wants them.
set(voxprt_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The include folder is named once, by each target's INSTALL_INTERFACE.
install(TARGETS VoxBase
  EXPORT VoxPrtXMLParserTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT voxbase NAMELINK_COMPONENT dev
          PERMISSIONS ${voxprt_library_permissions}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT voxbase)
install(TARGETS VoxPrtXMLParser
  EXPORT VoxPrtXMLParserTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
          PERMISSIONS ${voxprt_library_permissions}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

get_target_property(voxbase_public_headers VoxBase VOXPRT_PUBLIC_HEADERS)
get_target_property(voxprt_public_headers VoxPrtXMLParser VOXPRT_PUBLIC_HEADERS)
install(FILES ${voxbase_public_headers} ${voxprt_public_headers}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VoxPrtXMLParser COMPONENT dev)

install(EXPORT VoxPrtXMLParserTargets
  NAMESPACE VoxPrtXMLParser::
  DESTINATION ${VOXPRT_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/VoxPrtXMLParserConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VoxPrtXMLParserConfig.cmake
  INSTALL_DESTINATION ${VOXPRT_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/VoxPrtXMLParserConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/VoxPrtXMLParserConfig.cmake
  ${PROJECT_BINARY_DIR}/VoxPrtXMLParserConfigVersion.cmake
  DESTINATION ${VOXPRT_CMAKE_DIR} COMPONENT dev)

# pkg-config: "voxprtxmlparser", lowercase as pkg-config users type it, and
# "VoxPrtXMLParser", a link to it, for the callers of the first name.
file(RELATIVE_PATH VOXPRT_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VOXPRT_PC_TO_PREFIX "${VOXPRT_PC_TO_PREFIX}")
file(RELATIVE_PATH VOXPRT_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VOXPRT_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
set(voxprt_pc_dir ${PROJECT_BINARY_DIR}/pkgconfig)
configure_file(${PROJECT_SOURCE_DIR}/cmake/voxprtxmlparser.pc.in ${voxprt_pc_dir}/voxprtxmlparser.pc @ONLY)
file(CREATE_LINK voxprtxmlparser.pc ${voxprt_pc_dir}/VoxPrtXMLParser.pc SYMBOLIC)
install(FILES ${voxprt_pc_dir}/voxprtxmlparser.pc ${voxprt_pc_dir}/VoxPrtXMLParser.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
