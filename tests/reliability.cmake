# Reliability tests: hostile inputs, deep trees, leaks, failing saves, stress.
voxprt_unit_test(hostile_input_test SOURCES HostileInputTest.cpp)
voxprt_unit_test(deep_tree_test SOURCES DeepTreeTest.cpp)
voxprt_unit_test(leak_test SOURCES LeakTest.cpp)
voxprt_unit_test(save_failure_test SOURCES SaveFailureTest.cpp)
voxprt_unit_test(stress_test SOURCES StressTest.cpp LABELS concurrency)
voxprt_unit_test(fuzz_regression_test SOURCES FuzzRegressionTest.cpp)
voxprt_unit_test(allocation_failure_test SOURCES AllocationFailureTest.cpp)
voxprt_unit_test(meddling_test SOURCES MeddlingTest.cpp)
# Saves under pressure: full ext2 and tmpfs, kills, racing savers (threads), access rights.
voxprt_unit_test(file_replacement_test SOURCES FileReplacementTest.cpp LABELS concurrency)
voxprt_unit_test(shared_state_test SOURCES SharedStateTest.cpp LABELS concurrency)  # the unlocked paths beside walks
