// voxprt-xml info, id, date and host: the library's system information and utilities.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "ToolIO.h"
#include "VoxPrtXML.h"

namespace voxtool {
namespace {

// Each command answers a help request first, then refuses a wrong argument count, and only then
// asks the library for its value. id, date and host share the first two steps through
// TakeNoArguments, while info expects one argument. The final status comes from FinishOutput, so a
// result that cannot be written to standard output gives 1 instead of 0.
constexpr char kInfoHelp[] =
    "Usage: voxprt-xml info hardware|os|application|display\n"
    "\n"
    "Prints the library's description of the machine, the operating system, the\n"
    "application or the display as XML.\n"
    "\n"
    "Exit status: 0 done, 1 not available, 2 wrong command line.\n";
constexpr char kIdHelp[] = "Usage: voxprt-xml id\n\nPrints a new unique identifier.\n";
constexpr char kDateHelp[] =
    "Usage: voxprt-xml date\n\nPrints the local date and time as month/day/year hour:minute.\n";
constexpr char kHostHelp[] =
    "Usage: voxprt-xml host\n"
    "\n"
    "Prints the host's name and, on a second line, its first IPv4 address (an empty line\n"
    "when the name does not resolve).\n"
    "\n"
    "Exit status: 0 done, 1 the host name cannot be obtained, 2 wrong command line.\n";

// Prints help when asked; rejects any argument otherwise. Returns -1 to go on.
int TakeNoArguments(const char* command, const char* help, int argc, char** argv) {
  // Tested before the count, so "id x --help" prints the help instead of a usage error.
  if (WantsHelp(argc, argv)) {
    std::fputs(help, stdout);
    return FinishOutput();
  }
  if (argc > 0) return ReportUsage(command, std::string("unexpected argument '") + argv[0] + "'");
  // Lies outside the exit statuses 0 to 2, which lets callers tell "go on" from a finished run.
  return -1;
}

}  // namespace

int RunInfo(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kInfoHelp, stdout);
    return FinishOutput();
  }
  if (argc != 1) return ReportUsage("info", "expected one of hardware, os, application, display");
  const std::string what = argv[0];
  VoxPrtXMLNode tree;
  if (what == "hardware") {
    tree = VoxGetInfoHardware();
  } else if (what == "os") {
    tree = VoxGetInfoOS();
  } else if (what == "application") {
    tree = VoxGetInfoLicense();
  } else if (what == "display") {
    tree = VoxGetInfoDisplay();
  } else {
    return ReportUsage("info", "unknown folder '" + what + "'");
  }
  // Checked before printing, so an unavailable tree leaves standard output empty and gives status
  // 1, unlike an unknown word, which gives 2.
  if (tree.IsNull()) {
    ReportProblem("info " + what, "not available");
    return kExitUnusable;
  }
  PrintElement(tree);
  return FinishOutput();
}

int RunId(int argc, char** argv) {
  const int early = TakeNoArguments("id", kIdHelp, argc, argv);
  // Zero has to return too: it is the status after help was printed successfully.
  if (early >= 0) return early;
  PrintLine(VoxCreateID());
  return FinishOutput();
}

int RunDate(int argc, char** argv) {
  const int early = TakeNoArguments("date", kDateHelp, argc, argv);
  if (early >= 0) return early;
  PrintLine(VoxGetDate());
  return FinishOutput();
}

int RunHost(int argc, char** argv) {
  const int early = TakeNoArguments("host", kHostHelp, argc, argv);
  if (early >= 0) return early;
  const VoxString name = VoxGetHostName();
  // An empty name is the sign of failure here, tested before the first line is printed.
  if (name.length() == 0) {
    ReportProblem("host", "the host name cannot be obtained");
    return kExitUnusable;
  }
  PrintLine(name);
  // An empty address is no failure: its newline is still printed, so the output keeps two lines.
  PrintLine(VoxGetHostIP());
  return FinishOutput();
}

}  // namespace voxtool
