# Tests of the system information layer.
voxprt_unit_test(info_trees_test SOURCES InfoTreesTest.cpp)
voxprt_unit_test(linux_platform_test SOURCES LinuxPlatformTest.cpp)
voxprt_unit_test(utilities_test SOURCES UtilitiesTest.cpp)
