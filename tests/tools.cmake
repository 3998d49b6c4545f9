# End-to-end tests of the voxprt-xml tool, run on real files.
if(VOXPRT_BUILD_EXAMPLES)
  voxprt_unit_test(command_line_tool_test SOURCES CommandLineToolTest.cpp)
  target_compile_definitions(command_line_tool_test PRIVATE
    VOXPRT_XML_TOOL="$<TARGET_FILE:voxprt-xml>"
    VOXPRT_EXAMPLE_DATA="${PROJECT_SOURCE_DIR}/examples/data"
    VOXPRT_XML_TOOL_MAN_PAGE="${PROJECT_SOURCE_DIR}/examples/voxprt-xml/voxprt-xml.1")
  add_dependencies(command_line_tool_test voxprt-xml)
endif()
