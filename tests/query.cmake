# Tests of the query layer: splitting, matching and search.
voxprt_unit_test(string_split_test SOURCES StringSplitTest.cpp)
voxprt_unit_test(string_match_test SOURCES StringMatchTest.cpp)
voxprt_unit_test(search_test SOURCES SearchTest.cpp)
voxprt_unit_test(search_locking_test SOURCES SearchLockingTest.cpp LABELS concurrency)
