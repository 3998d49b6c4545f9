// voxprt-xml check, and the --check of format and transform: where a document departs from
// well-formed XML, as "FILE:LINE:COLUMN: message" lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "ToolIO.h"
#include "VoxPrtXML.h"

namespace voxtool {
namespace {

// Checks files for departures from well-formed XML and turns the outcome into an exit status.
// RunCheck reads the options, then sends each file through CheckOne, which prints the departures
// and adds them to a shared count. RefuseOnDepartures uses the same path for other commands, but
// prints to standard error and stays silent about an unreadable file.
constexpr char kCheckHelp[] =
    "Usage: voxprt-xml check [--max N] FILE...\n"
    "\n"
    "Reports each place where the reading of FILE departs from well-formed XML, as\n"
    "FILE:LINE:COLUMN: message (lines from 1, columns in bytes from 1), in document order.\n"
    "  --max N   report at most N departures per file (default 100)\n"
    "\n"
    "Exit status: 0 no departure, 1 a departure or a file that cannot be read,\n"
    "2 wrong command line.\n";

constexpr int kDefaultMax = 100;

// Why the checker could not read path.
std::string WhyUnreadable(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "no such file"
                                                : std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  if (S_ISDIR(info.st_mode)) return "is a directory";
  // A file can exist and still refuse to be read, for example for lack of permission; opening it
  // is what brings out that errno.
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  close(fd);
  return "cannot be read (too large)";
}

// Prints the departures of path to out; false when the file cannot be read (reported when
// reportUnreadable).
bool CheckOne(const char* path, int most, std::FILE* out, bool reportUnreadable, int& found) {
  VoxPrtXMLChecker checker;
  const int count = checker.CheckFile(path, most);
  // A negative count means the file was not read at all, while 0 means it was read and has no
  // departure.
  if (count < 0) {
    if (reportUnreadable) ReportProblem(path, WhyUnreadable(path));
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const VoxPrtXMLDeparture* departure = checker.GetDeparture(i);
    std::fprintf(out, "%s:%ld:%ld: %s\n", path, departure->line, departure->column, departure->message);
  }
  if (checker.IsStopped()) {
    std::fprintf(out, "%s: stopped after %d departures\n", path, count);
  }
  // Added to, not assigned, so one counter covers all files of a run.
  found += count;
  return true;
}

}  // namespace

int RunCheck(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kCheckHelp, stdout);
    return FinishOutput();
  }
  std::vector<const char*> files;
  int most = kDefaultMax;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && std::strcmp(arg, "--max") == 0) {
      if (i + 1 >= argc) return ReportUsage("check", "--max needs a number");
      const char* value = argv[++i];
      char* end = nullptr;
      // strtol sets errno on overflow but does not reset it on success, so an old value would
      // reject a good number.
      errno = 0;
      const long parsed = std::strtol(value, &end, 10);
      // An empty value fails the first test, "12x" the second because end stops at the x, and an
      // overflowing number the third. The upper limit also makes the cast to int lossless.
      if (*value == '\0' || *end != '\0' || errno != 0 || parsed < 1 || parsed > 1000000) {
        return ReportUsage("check", std::string("--max needs a number from 1 to 1000000, not '") + value + "'");
      }
      most = static_cast<int>(parsed);
    } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" does not get here; it is taken as a file name.
      return ReportUsage("check", std::string("unknown option '") + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return ReportUsage("check", "expected at least one file");
  int found = 0;
  bool unreadable = false;
  // CheckOne stands first in the expression so that it still runs after an earlier file was
  // unreadable.
  for (const char* path : files) unreadable = !CheckOne(path, most, stdout, true, found) || unreadable;
  const int written = FinishOutput();
  // A failure to write the report takes precedence over the findings, since the reader may not
  // have seen them all.
  if (written != kExitOk) return written;
  return found > 0 || unreadable ? kExitUnusable : kExitOk;
}

bool RefuseOnDepartures(const char* path) {
  // Pushes out buffered standard output first, so it keeps its place before the departures on
  // standard error.
  std::fflush(stdout);
  int found = 0;
  // A file that cannot be read is left to the loading that follows, which says why.
  if (!CheckOne(path, kDefaultMax, stderr, false, found)) return false;
  return found > 0;
}

}  // namespace voxtool
