// The pieces of the identity, date and host utilities that take their input.
#ifndef VOXPRT_SYSINFO_UTILITIES_H
#define VOXPRT_SYSINFO_UTILITIES_H

#include <ctime>

#include "VoxString.h"

namespace voxprt::internal {

// The 16 random bytes made a version 4, variant 1 UUID in its 36-character
// lowercase form.
VoxString FormatRandomUuid(const unsigned char (&bytes)[16]);

// when as local time, "month/day/year hour:minute" ("1/3/2005 9:05"); ""
// when the time cannot be converted.
VoxString FormatLocalDate(std::time_t when);

// The first IPv4 address name resolves to, dotted; "" when it does not
// resolve (a null or empty name never does).
VoxString ResolveHostIP(const char* name);

}  // namespace voxprt::internal

#endif
