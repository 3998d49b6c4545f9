# Tests of the io layer: reader, writer and streams, files, entity conversion.
voxprt_unit_test(stream_test SOURCES StreamTest.cpp)
voxprt_unit_test(buffered_stream_test SOURCES BufferedStreamTest.cpp)
voxprt_unit_test(reader_test SOURCES ReaderTest.cpp TreeDump.cpp)
voxprt_unit_test(text_copy_test SOURCES TextCopyTest.cpp)
voxprt_unit_test(writer_test SOURCES WriterTest.cpp)
voxprt_unit_test(file_io_test SOURCES FileIoTest.cpp TreeDump.cpp LABELS concurrency)  # a pipe save beside other threads
voxprt_unit_test(entity_conversion_test SOURCES EntityConversionTest.cpp)
voxprt_unit_test(document_checker_test SOURCES DocumentCheckerTest.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/realfiles.cmake)
voxprt_unit_test(round_trip_test SOURCES RoundTripTest.cpp)
target_compile_definitions(round_trip_test PRIVATE VOXPRT_EXAMPLE_DATA="${PROJECT_SOURCE_DIR}/examples/data")
