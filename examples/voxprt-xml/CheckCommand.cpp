// voxprt-xml check, and the checks before format and transform write: where a document departs
// from well-formed XML, as "FILE:LINE:COLUMN: error|warning: message" lines.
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

constexpr char kCheckHelp[] =
    "Usage: voxprt-xml check [--max N] [--strict] FILE...\n"
    "\n"
    "Reports each place where the reading of FILE ('-': standard input) departs from\n"
    "well-formed XML, or where the library will not give well-formed text back as it stands,\n"
    "as FILE:LINE:COLUMN: error|warning: message (lines from 1, columns in bytes from 1), in\n"
    "document order, on standard output. An error is text that is not well-formed XML; a\n"
    "warning is well-formed text that a save would change or the reader reads only in part.\n"
    "With more than one FILE a last line counts the files, errors and warnings.\n"
    "  --max N    report at most N departures per file (default 100)\n"
    "  --strict   exit with 1 for warnings too\n"
    "\n"
    "Exit status: 0 no error (warnings alone, unless --strict), 1 an error or a file that\n"
    "cannot be read, 2 wrong command line.\n";

constexpr int kDefaultMax = 100;

// Why the checker could not read path.
std::string WhyUnreadable(const char* path) {
  if (IsStandardStream(path)) return "cannot be read";
  struct stat info;
  if (stat(path, &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "no such file"
                                                : std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  if (S_ISDIR(info.st_mode)) return "is a directory";
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  close(fd);
  return "cannot be read (too large)";
}

const char* ClassWord(const VoxPrtXMLDeparture& departure) {
  return departure.departureClass == VoxPrtXMLDepartureWarning ? "warning" : "error";
}

// Prints the departures of path to out (null: counts them only) and counts them; false when the
// file cannot be read (reported when reportUnreadable).
bool CheckOne(const char* path, int most, std::FILE* out, bool reportUnreadable, DepartureCounts& counts) {
  VoxPrtXMLChecker checker;
  const int count = CheckInput(checker, path, most);
  if (count < 0) {
    // An input read once has said why already.
    if (reportUnreadable && !IsReadOnce(path)) ReportProblem(Shown(path), WhyUnreadable(path));
    return false;
  }
  const std::string shown = Shown(path);
  for (int i = 0; i < count; ++i) {
    const VoxPrtXMLDeparture* departure = checker.GetDeparture(i);
    if (out) {
      std::fprintf(out, "%s:%ld:%ld: %s: %s\n", shown.c_str(), departure->line, departure->column,
                   ClassWord(*departure), departure->message);
    }
    if (departure->departureClass == VoxPrtXMLDepartureWarning) {
      ++counts.warnings;
      if (LosesData(*departure)) ++counts.lossyWarnings;
    } else {
      ++counts.errors;
    }
  }
  if (out && checker.IsStopped()) {
    std::fprintf(out, "%s: stopped after %d departures\n", shown.c_str(), count);
  }
  return true;
}

std::string Counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool LosesData(const VoxPrtXMLDeparture& departure) {
  if (departure.departureClass != VoxPrtXMLDepartureWarning) return true;
  // The tool reads a document without a declaration whole, so its output keeps all of it.
  // Every other warning (unresolved entities, a declared encoding, a first processing
  // instruction, UTF-16, and any new kind) changes or drops data in a written copy.
  return !departure.kind || std::strcmp(departure.kind, "no-declaration") != 0;
}

int RunCheck(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kCheckHelp, stdout);
    return FinishOutput();
  }
  std::vector<const char*> files;
  int most = kDefaultMax;
  bool strict = false;
  OptionReader options("check", argc, argv);
  while (options.Next()) {
    if (options.IsPositional()) {
      files.push_back(options.Argument());
    } else if (options.Is("--max")) {
      const char* value = options.Value();
      if (!value) return ReportUsage("check", "--max needs a number");
      char* end = nullptr;
      errno = 0;
      const long parsed = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || errno != 0 || parsed < 1 || parsed > 1000000) {
        return ReportUsage("check", std::string("--max needs a number from 1 to 1000000, not '") + value + "'");
      }
      most = static_cast<int>(parsed);
    } else if (options.IsFlag("--strict")) {
      strict = true;
    } else {
      return options.Refuse();
    }
  }
  if (options.Failed()) return kExitUsage;
  if (files.empty()) return ReportUsage("check", "expected at least one file");
  DepartureCounts counts;
  long unreadable = 0;
  for (const char* path : files) {
    if (!CheckOne(path, most, stdout, true, counts)) ++unreadable;
  }
  if (files.size() > 1) {
    std::string summary = Counted(static_cast<long>(files.size()), "file", "files") + ", " +
                          Counted(counts.errors, "error", "errors") + ", " +
                          Counted(counts.warnings, "warning", "warnings");
    if (unreadable > 0) summary += " (" + Counted(unreadable, "file", "files") + " could not be read)";
    PrintLine(summary.c_str());
  }
  const int written = FinishOutput();
  if (written != kExitOk) return written;
  const bool failed = counts.errors > 0 || unreadable > 0 || (strict && counts.warnings > 0);
  return failed ? kExitUnusable : kExitOk;
}

bool ReportDepartures(const char* path, DepartureCounts& counts) {
  std::fflush(stdout);
  // A file that cannot be read is left to the loading that follows, which says why. Only an
  // input that is refused is reported: what else a check finds (no declaration) the output keeps,
  // and the reading says so itself.
  DepartureCounts found;
  if (!CheckOne(path, kDefaultMax, nullptr, false, found)) return false;
  if (found.errors > 0 || found.lossyWarnings > 0) CheckOne(path, kDefaultMax, stderr, false, found = {});
  counts.errors += found.errors;
  counts.warnings += found.warnings;
  counts.lossyWarnings += found.lossyWarnings;
  return true;
}

}  // namespace voxtool
