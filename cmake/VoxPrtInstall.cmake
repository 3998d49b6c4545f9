# Install rules: both libraries, the public headers, a CMake package and a
# pkg-config file.
include(CMakePackageConfigHelpers)

set(VOXPRT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VoxPrtXMLParser)

install(TARGETS VoxBase VoxPrtXMLParser
  EXPORT VoxPrtXMLParserTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VoxPrtXMLParser)

get_target_property(voxbase_public_headers VoxBase VOXPRT_PUBLIC_HEADERS)
get_target_property(voxprt_public_headers VoxPrtXMLParser VOXPRT_PUBLIC_HEADERS)
install(FILES ${voxbase_public_headers} ${voxprt_public_headers}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VoxPrtXMLParser)

install(EXPORT VoxPrtXMLParserTargets
  NAMESPACE VoxPrtXMLParser::
  DESTINATION ${VOXPRT_CMAKE_DIR})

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
  DESTINATION ${VOXPRT_CMAKE_DIR})

file(RELATIVE_PATH VOXPRT_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VOXPRT_PC_TO_PREFIX "${VOXPRT_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/VoxPrtXMLParser.pc.in
  ${PROJECT_BINARY_DIR}/VoxPrtXMLParser.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/VoxPrtXMLParser.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
