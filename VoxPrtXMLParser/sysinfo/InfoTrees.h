// The information-tree builders and their entry helpers.
#ifndef VOXPRT_SYSINFO_INFO_TREES_H
#define VOXPRT_SYSINFO_INFO_TREES_H

#include "PlatformFacts.h"
#include "VoxPrtXMLNode.h"
#include "VoxString.h"

namespace voxprt::internal {

// Appends to folder an "Info" element with "Name" set to name, then "Value"
// to the value text. A null folder handle keeps nothing.
void AddInfoEntry(VoxPrtXMLNode& folder, const char* name, const char* value);
void AddInfoInt(VoxPrtXMLNode& folder, const char* name, int value);  // "%d"
// value is NUL-terminated UTF-16 (null: ""); stored as its 8-bit form.
void AddInfoWideText(VoxPrtXMLNode& folder, const char* name, const char16_t* value);

// A byte count in the units of 1024: "512.000000", "1.50 k", "3.00 M",
// "12.00 G". At most 31 characters.
VoxString FormatInfoSize(double bytes);

// The trees the exported functions return, reading facts from platform.
// Each returns a handle on a new top folder that nothing else refers to.
VoxPrtXMLNode BuildInfoHardware(const VoxPrtLPlatformFacts& platform);
VoxPrtXMLNode BuildInfoOS(const VoxPrtLPlatformFacts& platform);
VoxPrtXMLNode BuildInfoLicense();
VoxPrtXMLNode BuildInfoDisplay(const VoxPrtLPlatformFacts& platform);

}  // namespace voxprt::internal

#endif
