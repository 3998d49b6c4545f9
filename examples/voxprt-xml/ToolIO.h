// voxprt-xml's input and output: exit statuses, one-line error messages, loading documents and
// writing results to a file or to standard output.
#ifndef VOXPRT_XML_TOOL_IO_H
#define VOXPRT_XML_TOOL_IO_H

#include <string>

#include "VoxPrtXML.h"

namespace voxtool {

// Exit statuses: success, input or output that cannot be used, wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitUnusable = 1;
constexpr int kExitUsage = 2;

// "voxprt-xml: <subject>: <reason>" on standard error.
void ReportProblem(const std::string& subject, const std::string& reason);

// A usage error of command (empty: the tool itself) on standard error, with a pointer to its
// help. Returns kExitUsage.
int ReportUsage(const std::string& command, const std::string& problem);

// Loads the document at path into node. On failure reports why (no such file, a directory,
// unreadable, yields no element) and returns false.
bool LoadDocument(const char* path, VoxPrtXMLNode& node);

// Writes node as a file: with the declaration, to outPath through SaveToFile (which replaces an
// existing file only when the new one is complete), or to standard output when outPath is empty.
// Returns kExitOk, or reports the failure and returns kExitUnusable.
int WriteDocument(const VoxPrtXMLNode& node, const std::string& outPath);

// Writes node (no declaration) to standard output.
void PrintElement(const VoxPrtXMLNode& node);

// Prints text and a newline to standard output.
void PrintLine(const char* text);

// Flushes standard output. Returns kExitOk, or reports a write failure and returns kExitUnusable.
int FinishOutput();

}  // namespace voxtool

#endif
