# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer project against it.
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
