# Tests of the stylesheet transform.
# Labelled for the ThreadSanitizer job: one case runs transforms on several threads.
voxprt_unit_test(transform_test SOURCES TransformTest.cpp LABELS concurrency)
