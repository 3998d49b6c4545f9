// voxprt-xml: a command-line front end to the XML library (transform, format, search, check,
// system information). A user of the library's public interface only.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "ToolIO.h"

namespace {

constexpr char kToolHelp[] =
    "Usage: voxprt-xml COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  transform DOC STYLESHEET [-o OUT]   apply a stylesheet to a document\n"
    "  format IN [-o OUT]                  load a document and write it again\n"
    "  search IN [STEP]...                 print the elements a search program finds\n"
    "  check [--strict] FILE...            report errors and warnings of XML files\n"
    "  info hardware|os|application|display  print a system information tree\n"
    "  id                                  print a new unique identifier\n"
    "  date                                print the local date and time\n"
    "  host                                print the host's name and address\n"
    "\n"
    "'voxprt-xml help COMMAND' or 'voxprt-xml COMMAND --help' describes a command;\n"
    "'voxprt-xml --version' prints the version; 'man voxprt-xml' has the manual. A FILE\n"
    "'-' is standard input, '-o -' standard output.\n"
    "Exit status: 0 done, 1 input or output that cannot be used, 2 wrong command line.\n";

struct Command {
  const char* name;
  // Receives the arguments after the command name, so argv[0] is the first of them; the result
  // becomes the exit status.
  int (*run)(int argc, char** argv);
};

// Both dispatch and 'help COMMAND' look names up here, while kToolHelp is separate text: a new
// command needs an entry in each.
constexpr Command kCommands[] = {
    {"transform", voxtool::RunTransform}, {"format", voxtool::RunFormat}, {"search", voxtool::RunSearch},
    {"check", voxtool::RunCheck},
    {"info", voxtool::RunInfo},           {"id", voxtool::RunId},         {"date", voxtool::RunDate},
    {"host", voxtool::RunHost},
};

}  // namespace

namespace voxtool {

// Tests arguments without knowing which options take a value, so in '-o --help' the second word
// still counts as a request for help.
bool WantsHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    // After '--' the rest are plain arguments, so '-- --help' can name a file.
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace voxtool

int main(int argc, char** argv) {
  if (argc < 2) return voxtool::ReportUsage("", "no command given");
  const std::string name = argv[1];
  // A bare 'help' has argc 2 and falls through to the general text below.
  if (name == "help" && argc > 2) {
    // help COMMAND: the command's own help.
    static char help[] = "--help";
    // run takes char**, which a string literal cannot supply, so the text sits in a writable
    // array; the null ends the list as in main's argv.
    char* args[] = {help, nullptr};
    for (const Command& command : kCommands) {
      if (std::strcmp(argv[2], command.name) == 0) return command.run(1, args);
    }
    return voxtool::ReportUsage("", std::string("unknown command '") + argv[2] + "'");
  }
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kToolHelp, stdout);
    return voxtool::FinishOutput();
  }
  if (name == "--version") {
    std::printf("voxprt-xml %s\n", VOXPRT_TOOL_VERSION);
    return voxtool::FinishOutput();
  }
  for (const Command& command : kCommands) {
    // 'voxprt-xml format a.xml -o b.xml' has argc 5, so the command gets 3 arguments starting at
    // 'a.xml'. Without arguments it gets 0 and a pointer to argv's closing null.
    if (name == command.name) return command.run(argc - 2, argv + 2);
  }
  return voxtool::ReportUsage("", "unknown command '" + name + "'");
}
