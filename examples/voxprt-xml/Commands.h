// voxprt-xml's commands. Each takes the arguments after its name and returns the exit status.
#ifndef VOXPRT_XML_TOOL_COMMANDS_H
#define VOXPRT_XML_TOOL_COMMANDS_H

#include "OptionReader.h"
#include "VoxPrtXML.h"

namespace voxtool {

// Document commands.
int RunTransform(int argc, char** argv);
int RunFormat(int argc, char** argv);
int RunSearch(int argc, char** argv);
int RunCheck(int argc, char** argv);

// What the checker found in the inputs of one command.
struct DepartureCounts {
  long errors = 0;
  long warnings = 0;
  long lossyWarnings = 0;  // warnings for what a written copy would not keep (LosesData)
};

// True for an error, and for a warning about data that the tool's output would change or drop.
bool LosesData(const VoxPrtXMLDeparture& departure);

// Before format and transform write: adds the departures of path ("-": standard input) to
// counts, and when any is an error or a warning for data the output would not keep, prints them
// all on standard error as check prints them. False when the checker cannot read it (left to
// the loading that follows, which says why).
bool ReportDepartures(const char* path, DepartureCounts& counts);

// Transform: prints, as FILE:LINE:COLUMN lines on standard error, each place where the
// stylesheet at path (read into stylesheet) uses a form outside the transform's language; true
// when there is any.
bool RefuseOutsideLanguage(const char* path, const VoxPrtXMLNode& stylesheet);

// System information and utilities.
int RunInfo(int argc, char** argv);
int RunId(int argc, char** argv);
int RunDate(int argc, char** argv);
int RunHost(int argc, char** argv);

// True when args hold --help or -h before a lone "--".
bool WantsHelp(int argc, char** argv);

}  // namespace voxtool

#endif
