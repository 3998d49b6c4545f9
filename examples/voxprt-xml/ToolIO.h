// voxprt-xml's input and output: exit statuses, one-line error messages, loading documents and
// writing results to a file or to standard output.
#ifndef VOXPRT_XML_TOOL_IO_H
#define VOXPRT_XML_TOOL_IO_H

#include <functional>
#include <string>

#include "VoxPrtXML.h"

namespace voxtool {

// Exit statuses: success, input or output that cannot be used, wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitUnusable = 1;
constexpr int kExitUsage = 2;

// "-" names standard input as an input and standard output as -o's file.
bool IsStandardStream(const char* path);
// How a path appears in messages: "<stdin>" for "-", else the path.
std::string Shown(const char* path);

// "voxprt-xml: <subject>: <reason>" on standard error.
void ReportProblem(const std::string& subject, const std::string& reason);

// A usage error of command (empty: the tool itself) on standard error, with a pointer to its
// help. Returns kExitUsage.
int ReportUsage(const std::string& command, const std::string& problem);

// Whether path is read only once: standard input ("-"), or a file other than a regular one or
// a folder (a pipe as a shell's "<(...)" names it, a FIFO, a terminal, a device).
bool IsReadOnce(const char* path);

// The bytes of path; one read once (above) is read whole at the first call and kept for later
// ones. On failure reports why (no such file, a directory, unreadable, longer than the library
// reads) and returns false.
bool ReadInputText(const char* path, std::string& text);

// Checks path (one read once: its kept bytes) with checker, keeping at most most departures.
// Returns the checker's count; -1 when the input cannot be read (reported here only for an input
// read once).
int CheckInput(VoxPrtXMLChecker& checker, const char* path, int most);

// Loads the document at path ("-": standard input) into node. A document without an XML
// declaration is read whole, as if it had one: its outermost element is the result, not that
// element's first child; a note on standard error says so. On failure reports why (no such file,
// a directory, unreadable, yields no element) and returns false.
bool LoadDocument(const char* path, VoxPrtXMLNode& node);

// True when the output path names the same existing file as the input path (for "-", the file
// that standard input reads, if it is one).
bool SameFile(const char* input, const std::string& output);

// Writes node as a file: with the declaration, to outPath through SaveToFile (which replaces an
// existing file only when the new one is complete), or to standard output when outPath is empty
// or "-". Returns kExitOk, or reports the failure and returns kExitUnusable.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) that arrives while the file is being written ends the
// save before it replaces anything: the library removes its temporary, the old file stays as it
// was, and the tool then ends by that signal. One that arrives after the whole text is written
// lets the replacement finish first. Pipes and devices, which are written from memory and may
// wait for a reader, are not guarded: an interrupt ends the tool at once.
int WriteDocument(const VoxPrtXMLNode& node, const std::string& outPath);

// Writes node (no declaration) to standard output.
void PrintElement(const VoxPrtXMLNode& node);

// Calls visit with root and then every element below it, in document order, with an explicit
// stack (any depth); stops at the first call that returns false. Returns false when it stopped.
bool VisitElements(const VoxPrtXMLNode& root, const std::function<bool(const VoxPrtXMLNode&)>& visit);

// Prints text and a newline to standard output.
void PrintLine(const char* text);

// Flushes standard output. Returns kExitOk, or reports a write failure and returns kExitUnusable.
int FinishOutput();

}  // namespace voxtool

#endif
