// voxprt-xml's commands. Each takes the arguments after its name and returns the exit status.
#ifndef VOXPRT_XML_TOOL_COMMANDS_H
#define VOXPRT_XML_TOOL_COMMANDS_H

namespace voxtool {

// Document commands.
int RunTransform(int argc, char** argv);
int RunFormat(int argc, char** argv);
int RunSearch(int argc, char** argv);
int RunCheck(int argc, char** argv);

// For --check: prints the departures of the document at path on standard error, as check
// does, and returns true when there are any.
bool RefuseOnDepartures(const char* path);

// System information and utilities.
int RunInfo(int argc, char** argv);
int RunId(int argc, char** argv);
int RunDate(int argc, char** argv);
int RunHost(int argc, char** argv);

// True when args hold --help or -h before a lone "--".
bool WantsHelp(int argc, char** argv);

}  // namespace voxtool

#endif
