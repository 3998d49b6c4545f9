# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer project against it, and checks that the pkg-config
# file, under both its names, points into that prefix.
set(prefix ${BUILD_DIR}/consumer-prefix)
file(REMOVE_RECURSE ${prefix} ${BUILD_DIR}/consumer-build)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${SOURCE_DIR} ${BUILD_DIR}/consumer-build
                --build-generator ${GENERATOR}
                --build-options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
                --test-command consumer
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "consumer build or run failed")
endif()

find_program(PKG_CONFIG_EXECUTABLE pkg-config)
if(PKG_CONFIG_EXECUTABLE)
  file(GLOB_RECURSE pc_file ${prefix}/voxprtxmlparser.pc)
  if(NOT pc_file)
    message(FATAL_ERROR "no voxprtxmlparser.pc installed under ${prefix}")
  endif()
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  foreach(name voxprtxmlparser VoxPrtXMLParser)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH=
                            ${PKG_CONFIG_EXECUTABLE} --cflags --libs ${name}
                    OUTPUT_VARIABLE flags RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "pkg-config does not know ${name}")
    endif()
    string(REGEX MATCH "-I([^ ]+)" include_flag "${flags}")
    if(NOT EXISTS "${CMAKE_MATCH_1}/VoxPrtXML.h")
      message(FATAL_ERROR "pkg-config ${name}: no include folder with VoxPrtXML.h in \"${flags}\"")
    endif()
    string(REGEX MATCH "-L([^ ]+)" library_flag "${flags}")
    if(NOT EXISTS "${CMAKE_MATCH_1}/libVoxPrtXMLParser.so")
      message(FATAL_ERROR "pkg-config ${name}: no library folder with the library in \"${flags}\"")
    endif()
  endforeach()
endif()
