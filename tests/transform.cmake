# Tests of the stylesheet transform.
voxprt_unit_test(transform_test SOURCES TransformTest.cpp)
