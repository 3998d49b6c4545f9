# The side-by-side comparison (voxprt_compare_bench, voxprt_oneshot, voxprt_memory_probe).
# Each peer is compiled in only when found; bench/compare.sh installs them all.
find_package(PkgConfig QUIET)
include(CheckIncludeFileCXX)

set(voxbench_peer_sources peers/PeerRegistry.cpp peers/VoxPrtLibrary.cpp peers/ReferenceScans.cpp)
set(voxbench_peer_definitions "")
set(voxbench_peer_libraries "")
set(voxbench_peers_found "")

macro(voxbench_add_peer name source)
  list(APPEND voxbench_peer_sources ${source})
  list(APPEND voxbench_peer_definitions VOXBENCH_HAVE_${name})
  list(APPEND voxbench_peers_found ${name})
endmacro()

if(PKG_CONFIG_FOUND)
  pkg_check_modules(VOXBENCH_PUGIXML QUIET IMPORTED_TARGET pugixml)
  pkg_check_modules(VOXBENCH_TINYXML2 QUIET IMPORTED_TARGET tinyxml2)
  pkg_check_modules(VOXBENCH_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
  pkg_check_modules(VOXBENCH_EXPAT QUIET IMPORTED_TARGET expat)
endif()
if(NOT VOXBENCH_PUGIXML_FOUND)
  find_package(pugixml CONFIG QUIET)
endif()

if(VOXBENCH_PUGIXML_FOUND)
  voxbench_add_peer(PUGIXML peers/PugixmlLibrary.cpp)
  list(APPEND voxbench_peer_libraries PkgConfig::VOXBENCH_PUGIXML)
elseif(TARGET pugixml::pugixml)
  voxbench_add_peer(PUGIXML peers/PugixmlLibrary.cpp)
  list(APPEND voxbench_peer_libraries pugixml::pugixml)
endif()

# RapidXML is headers only, without a package file.
find_path(VOXBENCH_RAPIDXML_INCLUDE rapidxml/rapidxml.hpp)
if(VOXBENCH_RAPIDXML_INCLUDE)
  voxbench_add_peer(RAPIDXML peers/RapidxmlLibrary.cpp)
endif()

if(VOXBENCH_TINYXML2_FOUND)
  voxbench_add_peer(TINYXML2 peers/Tinyxml2Library.cpp)
  list(APPEND voxbench_peer_libraries PkgConfig::VOXBENCH_TINYXML2)
endif()

if(NOT VOXBENCH_LIBXML2_FOUND)
  find_package(LibXml2 QUIET)
endif()
if(VOXBENCH_LIBXML2_FOUND)
  voxbench_add_peer(LIBXML2 peers/Libxml2Library.cpp)
  list(APPEND voxbench_peer_libraries PkgConfig::VOXBENCH_LIBXML2)
elseif(TARGET LibXml2::LibXml2)
  voxbench_add_peer(LIBXML2 peers/Libxml2Library.cpp)
  list(APPEND voxbench_peer_libraries LibXml2::LibXml2)
endif()

if(NOT VOXBENCH_EXPAT_FOUND)
  find_package(EXPAT QUIET)
endif()
if(VOXBENCH_EXPAT_FOUND)
  voxbench_add_peer(EXPAT peers/ExpatLibrary.cpp)
  list(APPEND voxbench_peer_libraries PkgConfig::VOXBENCH_EXPAT)
elseif(TARGET EXPAT::EXPAT)
  voxbench_add_peer(EXPAT peers/ExpatLibrary.cpp)
  list(APPEND voxbench_peer_libraries EXPAT::EXPAT)
endif()

message(STATUS "VoxPrt comparison peers: ${voxbench_peers_found}")

# The adapters, against the shared library as a host links it (the record
# store is emptied between warm runs through the exported functions). Warnings
# stay ours: the peers' headers are included as system headers.
function(voxbench_peer_library target ours)
  add_library(${target} STATIC ${voxbench_peer_sources} ${ARGN})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/peers)
  if(VOXBENCH_RAPIDXML_INCLUDE)
    target_include_directories(${target} SYSTEM PRIVATE ${VOXBENCH_RAPIDXML_INCLUDE})
  endif()
  target_compile_definitions(${target} PRIVATE ${voxbench_peer_definitions})
  target_link_libraries(${target} PUBLIC ${ours} PRIVATE ${voxbench_peer_libraries})
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  voxprt_target_warnings(${target})
endfunction()

voxbench_peer_library(vox_bench_peers VoxPrtXMLParser::VoxPrtXMLParser peers/RecordStoreControl.cpp)

add_executable(voxprt_compare_bench CompareBench.cpp CompareTable.cpp)
target_link_libraries(voxprt_compare_bench PRIVATE vox_bench_peers vox_bench_documents)
set_target_properties(voxprt_compare_bench PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
voxprt_target_warnings(voxprt_compare_bench)

# One library, one file, one process: what the one-shot rows spawn.
add_executable(voxprt_oneshot OneShotLoad.cpp)
target_link_libraries(voxprt_oneshot PRIVATE vox_bench_peers)
set_target_properties(voxprt_oneshot PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
voxprt_target_warnings(voxprt_oneshot)
# The comparison finds it beside itself.
add_dependencies(voxprt_compare_bench voxprt_oneshot)

# Peak resident memory of read-and-hold, one library per process. It reads
# the record sizes from the tree layer's headers (sizes only, nothing linked).
add_executable(voxprt_memory_probe MemoryProbe.cpp)
target_include_directories(voxprt_memory_probe PRIVATE
  ${PROJECT_SOURCE_DIR}/VoxPrtXMLParser/tree ${PROJECT_SOURCE_DIR}/VoxPrtXMLParser/foundation)
target_link_libraries(voxprt_memory_probe PRIVATE vox_bench_peers vox_bench_documents)
set_target_properties(voxprt_memory_probe PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
voxprt_target_warnings(voxprt_memory_probe)
