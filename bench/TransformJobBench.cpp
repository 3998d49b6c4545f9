// The whole transform job — read the document and the stylesheet, transform, save — timed for
// this library and for xsltproc side by side: a generated report over a large document, a flat
// parts list with text around its values over the same document, and a recursive template over a
// deep one.
//
//   voxprt_transform_job_bench [--size-mb N] [--deep-levels N] [--runs N] [--dir DIR]
// Without --dir the inputs go to a temporary directory, removed at the end.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VoxPrtXML.h"

// main writes the generated inputs into one directory, then Compare takes each document and
// stylesheet through both programs by turns and keeps the fastest run of each. OurJob works inside
// this process and splits its time into phases, while XsltprocJob starts a child process, so its
// figure includes starting and ending that process. Both leave their result in the same directory,
// where Compare counts one start tag in each to see whether they produced equally much. The output
// names are the same for every comparison, so comparisons must run one after another.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A catalog of items, each with a few parts, of about size bytes.
std::string ReportDocument(std::size_t size) {
  // Size is tested only before an item is begun, so the text ends up to one item and the closing
  // tag longer than asked, never cut inside an element.
  std::string text = "<?xml version=\"1.0\"?>\n<catalog>\n";
  // The fixed seed gives repeated runs of the program the same document for the same size.
  std::uint32_t state = 12345;
  // Unsigned 32-bit arithmetic wraps around, which the generator relies on. The first value drawn
  // is 3554416254.
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (std::size_t item = 0; text.size() < size; ++item) {
    // Drawn once and kept because both halves of the price come from it: 3554416254 % 100000 is
    // 16254, written as "162.54".
    const std::uint32_t price = next() % 100000;
    text += "<item id=\"I" + std::to_string(item) + "\" name=\"Item number " + std::to_string(next() % 1000000) +
            "\" price=\"" + std::to_string(price / 100) + "." + std::to_string(price % 100) + "\" stock=\"" +
            std::to_string(next() % 500) + "\">\n";
    // One to four parts, so no item is without one.
    const int parts = 1 + static_cast<int>(next() % 4);
    for (int part = 0; part < parts; ++part) {
      text += "  <part sku=\"S" + std::to_string(next() % 10000000) + "\" qty=\"" + std::to_string(next() % 20) +
              "\">part text</part>\n";
    }
    text += "</item>\n";
  }
  return text + "</catalog>\n";
}

// Each item gives exactly one entry, so the number of "<entry" in the output equals the number of
// items. The attributes are built before the text and the parts, since XSLT 1.0 does not let an
// attribute follow content in its element.
const char kReportStylesheet[] =
    "<?xml version=\"1.0\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><report><xsl:apply-templates select=\"catalog/item\"/></report></xsl:template>"
    "<xsl:template match=\"item\"><entry><xsl:attribute name=\"id\"><xsl:value-of select=\"@id\"/>"
    "</xsl:attribute><xsl:attribute name=\"price\"><xsl:value-of select=\"@price\"/></xsl:attribute>"
    "<xsl:value-of select=\"@name\"/><xsl:apply-templates select=\"part\"/></entry></xsl:template>"
    "<xsl:template match=\"part\"><p><xsl:attribute name=\"sku\"><xsl:value-of select=\"@sku\"/>"
    "</xsl:attribute></p></xsl:template>"
    "</xsl:stylesheet>\n";

// The same catalog seen the other way: every part in one flat list, two steps down from the
// document element, each a line of text with values between literal text, in the content and in
// an attribute built of several pieces; the items themselves output nothing.
const char kPartsStylesheet[] =
    "<?xml version=\"1.0\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><parts><xsl:apply-templates "
    "select=\"catalog/item/part\"/></parts></xsl:template>"
    "<xsl:template match=\"part\"><line><xsl:attribute name=\"ref\">S=<xsl:value-of select=\"@sku\"/>;q="
    "<xsl:value-of select=\"@qty\"/></xsl:attribute>qty <xsl:value-of select=\"@qty\"/> of "
    "<xsl:value-of select=\"@sku\"/>, sold by the unit</line></xsl:template>"
    "</xsl:stylesheet>\n";

// Elements nested one in another, k being the depth counted from 1: two levels give an n with
// k="1" around an n with k="2". With levels below 1 there is no element at all.
std::string DeepDocument(int levels) {
  std::string text = "<?xml version=\"1.0\"?>\n";
  for (int i = 1; i <= levels; ++i) text += "<n k=\"" + std::to_string(i) + "\">";
  for (int i = 1; i <= levels; ++i) text += "</n>";
  return text + "\n";
}

// Each n applies the templates to the n inside it before its own m is closed, so template calls
// nest as deep as the document.
const char kDeepStylesheet[] =
    "<?xml version=\"1.0\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><xsl:apply-templates select=\"n\"/></xsl:template>"
    "<xsl:template match=\"n\"><m><xsl:attribute name=\"k\"><xsl:value-of select=\"@k\"/></xsl:attribute>"
    "<xsl:apply-templates select=\"n\"/></m></xsl:template>"
    "</xsl:stylesheet>\n";

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, which Compare then counts as 0 entries.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts matches that do not overlap. The string looked for must not be empty, or the position
// would never move on. "<entry" matches start tags alone, as an end tag has a slash after the
// bracket.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The phases of this library's job, in seconds.
struct Phases {
  double read = 0;
  double transform = 0;
  double save = 0;
  double release = 0;
};

// This library's job, in seconds; -1 when it failed.
double OurJob(const std::string& document, const std::string& stylesheet, const std::string& out, Phases& phases) {
  // The total runs from here until the inner block has ended, so it also holds the destruction of
  // the parser and can exceed the sum of the phases.
  const Clock::time_point start = Clock::now();
  bool ok = true;
  {
    VoxPrtXMLParser parser;
    VoxPrtXMLNode source = parser.LoadFromFile(document.c_str());
    VoxPrtXMLNode sheet = parser.LoadFromFile(stylesheet.c_str());
    // Covers both files, the document and the stylesheet.
    phases.read = Since(start);
    Clock::time_point phase = Clock::now();
    VoxPrtXMLNode result;
    ok = parser.XSLTransform(source, sheet, result) == 0;
    phases.transform = Since(phase);
    phase = Clock::now();
    // The one element the report produces is the document saved, as voxprt-xml does.
    void* cursor = result.GetFirstNode();
    // The save stands before "&& ok" so that it is tried and timed even after a failed transform;
    // that failure still makes the job return -1.
    ok = result.GetNextNode(cursor).SaveToFile(out.c_str()) == 0 && ok;
    phases.save = Since(phase);
    phase = Clock::now();
    // Emptying the three handles here puts the cost of letting go of them in a phase of its own
    // instead of at the closing brace.
    source = sheet = result = VoxPrtXMLNode();
    phases.release = Since(phase);
  }
  return ok ? Since(start) : -1;
}

// xsltproc's job, in seconds; -1 when it could not be run or failed.
double XsltprocJob(const std::string& document, const std::string& stylesheet, const std::string& out,
                   const std::vector<std::string>& options) {
  std::vector<std::string> args = {"xsltproc"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-o", out, stylesheet, document});
  // Holds pointers into the strings of args, so args must be complete before this is filled: a
  // later insertion could move the strings.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number, not -1, when it cannot start it. The
  // child gets this process's environment.
  if (posix_spawnp(&pid, "xsltproc", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A child ended by a signal has no exit status to read, hence the WIFEXITED test first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Figures {
  // 1e30 means no successful run yet; any real time is smaller and replaces it.
  double ours = 1e30;
  double theirs = 1e30;
};

void Compare(const char* name, const std::string& dir, const std::string& document, const std::string& stylesheet,
             const char* entryTag, const std::vector<std::string>& options, int runs) {
  const std::string ourOut = dir + "/ours.xml";
  const std::string theirOut = dir + "/xsltproc.xml";
  Figures best;
  Phases phases;
  Phases bestPhases;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    const double ours = OurJob(document, stylesheet, ourOut, phases);
    // Must come before best.ours is updated, because it compares with the previous best;
    // afterwards no run would count as faster and the phases would stay zero.
    if (ours >= 0 && ours < best.ours) bestPhases = phases;
    const double theirs = XsltprocJob(document, stylesheet, theirOut, options);
    if (ours < 0) failed = true;
    // A failed run returns -1, which min would take for the fastest time, so it is turned into
    // 1e30 first.
    best.ours = std::min(best.ours, ours < 0 ? 1e30 : ours);
    if (theirs >= 0) best.theirs = std::min(best.theirs, theirs);
  }
  // The output is overwritten by each run, so this counts the last run's result, not the fastest
  // one's.
  const std::size_t ourEntries = Count(ReadFile(ourOut), entryTag);
  std::printf("%s\n", name);
  // One failed run is enough for this message, even if others succeeded and gave the time below.
  if (failed) std::printf("  VoxPrtXMLParser: the transform failed\n");
  std::printf("  VoxPrtXMLParser %9.3f s  %zu entries (read %.3f, transform %.3f, save %.3f, release %.3f)\n",
              best.ours, ourEntries, bestPhases.read, bestPhases.transform, bestPhases.save, bestPhases.release);
  if (best.theirs >= 1e29) {
    std::printf("  xsltproc        (not run: missing or failed)\n");
    return;
  }
  const std::size_t theirEntries = Count(ReadFile(theirOut), entryTag);
  std::printf("  xsltproc        %9.3f s  %zu entries\n", best.theirs, theirEntries);
  // Above 1 means xsltproc took longer: 1.25 s against 0.5 s prints 2.50x.
  std::printf("  ratio (xsltproc / VoxPrtXMLParser) %.2fx%s\n", best.theirs / best.ours,
              ourEntries == theirEntries ? "" : "  (entry counts differ)");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sizeMb = 50;
  int deepLevels = 10000;
  int runs = 3;
  std::string dir;
  bool ownDir = false;
  // Options come in pairs of name and value. An unknown name is skipped with its value, and a last
  // name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mb") == 0) sizeMb = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--deep-levels") == 0) deepLevels = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  if (dir.empty()) {
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // X characters.
    char pattern[] = "/tmp/voxprt-transform-job-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    ownDir = true;
  }
  const std::string report = dir + "/report.xml";
  const std::string reportSheet = dir + "/report.xsl";
  const std::string partsSheet = dir + "/parts.xsl";
  const std::string deep = dir + "/deep.xml";
  const std::string deepSheet = dir + "/deep.xsl";
  // The shift turns megabytes into bytes: 50 gives 52428800. The first write that fails stops the
  // rest.
  if (!WriteFile(report, ReportDocument(sizeMb << 20)) || !WriteFile(reportSheet, kReportStylesheet) ||
      !WriteFile(partsSheet, kPartsStylesheet) || !WriteFile(deep, DeepDocument(deepLevels)) ||
      !WriteFile(deepSheet, kDeepStylesheet)) {
    std::fprintf(stderr, "cannot write the inputs in %s\n", dir.c_str());
    return 1;
  }
  std::printf("best of %d runs%s%s\n", runs, ownDir ? "" : "; inputs in ", ownDir ? "" : dir.c_str());
  Compare(("report over a " + std::to_string(sizeMb) + " MB document").c_str(), dir, report, reportSheet, "<entry",
          {}, runs);
  Compare(("parts list over the same " + std::to_string(sizeMb) + " MB document").c_str(), dir, report,
          partsSheet, "<line", {}, runs);
  // xsltproc needs its parser's and its template depth limits raised for a deep document.
  Compare((std::to_string(deepLevels) + "-level recursive template").c_str(), dir, deep, deepSheet, "<m ",
          {"--huge", "--maxdepth", std::to_string(deepLevels * 4)}, runs);
  // A directory given with --dir keeps its inputs and results; only the one made here is cleared.
  if (ownDir) {
    // Has to name every file written above or by Compare, since rmdir removes only an empty
    // directory. A file that was not produced is no problem, as the result of remove is ignored.
    for (const char* name : {"/report.xml", "/report.xsl", "/parts.xsl", "/deep.xml", "/deep.xsl",
                             "/ours.xml", "/xsltproc.xml"}) {
      std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
  }
  return 0;
}
