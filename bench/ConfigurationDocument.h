// A document shaped like a large configuration export, generated apart from
// DocumentGenerator (its own random source, seed and element vocabulary), so
// that no figure rests on one generator's habits alone.
#ifndef VOXPRT_BENCH_CONFIGURATION_DOCUMENT_H
#define VOXPRT_BENCH_CONFIGURATION_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace voxbench {

// A well-formed document of at least targetBytes: <configuration> holding
// services, each with properties, endpoints, optional descriptions (with
// character references such as &amp;), nested groups and empty elements,
// indented with tabs. The same size and seed give the same bytes everywhere.
std::string GenerateConfigurationDocument(std::size_t targetBytes, std::uint64_t seed = 0x5eed5eedULL);

}  // namespace voxbench

#endif
