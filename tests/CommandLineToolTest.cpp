// End-to-end tests of the voxprt-xml tool: real files in a temporary directory, the exact output,
// each error message and the exit statuses.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

// Starts the built tool as a separate process and compares its exit status, standard output and
// standard error with exact expected text. The fixture gives each test its own directory of small
// input files, and its Run method sends both output streams to files there, waits for the process
// and returns what it found as an Outcome. Tests then check that Outcome and, where the tool
// writes a file itself, read that file back. The expected statuses are 0 for success, 1 for an
// input, output or document that cannot be used, and 2 for a wrong command line.
extern char** environ;

namespace {

using voxtest::ReadFile;
using voxtest::WriteFile;
// Both paths come from macros that must be defined as strings when this test is compiled.
const std::string kTool = VOXPRT_XML_TOOL;
const std::string kData = VOXPRT_EXAMPLE_DATA;
// Built from kData, so it has to stay below it: constants in one source file are initialized from
// top to bottom.
const std::string kCatalog = kData + "/catalog.xml";
const std::string kStylesheet = kData + "/catalog.xsl";

// What README's first command prints.
const char kCatalogListing[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<html>
<head>
<title>
Garden and Workshop</title>
</head>
<body>
<h1>
Garden and Workshop, Spring 2024</h1>
<p class="contact">
Orders: Lindqvist Supplies, orders@lindqvist.example</p>
<div class="category">
<h2>
Tools</h2>
<ul>
<li class="item" id="item-T-100">
Claw hammer: 14.90 EUR, 12 in stock</li>
<li class="item" id="item-T-205">
Hand saw: 22.50 EUR, 4 in stock</li>
</ul>
</div>
<div class="category">
<h2>
Garden</h2>
<ul>
<li class="item" id="item-G-310">
Watering can: 9.95 EUR, 30 in stock</li>
<li class="item" id="item-G-412">
Pruning shears: 18.00 EUR, 0 in stock</li>
</ul>
</div>
</body>
</html>
)";

using voxtest::kDeclaration;

// What one run of the tool left behind. The status stays -1 when the process could not be started,
// a value that none of the tests expects.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CommandLineToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = voxtest::MakeTempDir();
    // Stops here when no directory was made; with an empty dir_ the paths below would start at the
    // file system root.
    ASSERT_FALSE(dir_.empty());
    WriteFile(dir_ + "/small.xml", "<?xml version=\"1.0\"?>\n<r a=\"1\"><c/></r>");
    // Has elements named a and attributes named k on two levels, so that searching the children
    // and searching the whole subtree give different results.
    WriteFile(dir_ + "/tree.xml", "<?xml version=\"1.0\"?>\n<r><a k=\"1\"/><b k=\"2\"><a k=\"3\"/></b></r>");
    WriteFile(dir_ + "/empty.xml", "");
    // Well formed but without an XML declaration; the tool is expected to find no element in it.
    WriteFile(dir_ + "/bare.xml", "<a/>");
    // Serves both as an input that is not XML and as an existing output whose contents show
    // whether it was replaced or kept.
    WriteFile(dir_ + "/old.xml", "old contents");
    mkdir((dir_ + "/sub").c_str(), 0755);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed cleanup cannot fail a test that
    // passed.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Starts the tool with args, standard output and error into files of dir_; 0 when it cannot.
  pid_t Start(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kTool.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The interrupts as a terminal gives them, whatever this process inherited (a background
    // job of a script ignores SIGINT).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kTool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : 0;
  }

  // Runs the tool with args; standard output goes to stdoutPath when given.
  Outcome Run(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
    return RunWithInput(args, "/dev/null", stdoutPath);
  }

  // The same with standard input read from the file stdinPath, and descriptor 3 a copy of
  // descriptor3 when it is given.
  Outcome RunWithInput(const std::vector<std::string>& args, const std::string& stdinPath,
                       const std::string& stdoutPath = "", int descriptor3 = -1) {
    const std::string outPath = stdoutPath.empty() ? dir_ + "/.stdout" : stdoutPath;
    const std::string errPath = dir_ + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    if (descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kTool.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << kTool;
    if (spawned != 0) return outcome;
    int wait = 0;
    waitpid(pid, &wait, 0);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    if (stdoutPath.empty()) outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
  }

  std::string dir_;
};

TEST_F(CommandLineToolTest, TransformPrintsTheCatalogListing) {
  const Outcome outcome = Run({"transform", kCatalog, kStylesheet});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kCatalogListing);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandLineToolTest, TransformWritesOrReplacesTheOutputFile) {
  // The first path does not exist yet and the second holds old text, so creating and replacing are
  // both covered with the same expectations.
  for (const std::string& out : {dir_ + "/listing.html", dir_ + "/old.xml"}) {
    SCOPED_TRACE(out);
    const Outcome outcome = Run({"transform", "-o", out, kCatalog, kStylesheet});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFile(out), kCatalogListing);
  }
}

TEST_F(CommandLineToolTest, TransformWritesTheWholeResultWhenItIsNotOneElement) {
  WriteFile(dir_ + "/two.xsl",
            "<?xml version=\"1.0\"?>\n<xsl:stylesheet><xsl:template match=\"/\">text<a/><b/>"
            "</xsl:template></xsl:stylesheet>");
  const Outcome outcome = Run({"transform", dir_ + "/small.xml", dir_ + "/two.xsl"});
  EXPECT_EQ(outcome.status, 0);
  // Text followed by two elements has no single root, so the expected output keeps all three parts
  // inside an xsl:ROOTO element instead of only one of them.
  EXPECT_EQ(outcome.out, std::string(kDeclaration) + "<xsl:ROOTO>\ntext<a/>\n<b/>\n</xsl:ROOTO>\n");
}

TEST_F(CommandLineToolTest, FormatWritesTheDocumentAgain) {
  // The layout is normalized: the declaration comes first, and a line break follows the start tag,
  // the child and the end tag, although the input had r and c on one line.
  const std::string expected = std::string(kDeclaration) + "<r a=\"1\">\n<c/>\n</r>\n";
  Outcome outcome = Run({"format", dir_ + "/small.xml"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
  // In place: the file is read whole before it is replaced.
  outcome = Run({"format", dir_ + "/small.xml", "-o", dir_ + "/small.xml"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(ReadFile(dir_ + "/small.xml"), expected);
}

TEST_F(CommandLineToolTest, SearchPrintsEachResultElement) {
  struct Case {
    // Steps apply from left to right, each to the result of the one before, starting at the root.
    // In tree.xml "--children --children" goes from r to a and b, then to the a with k="3". With
    // no steps the root itself is printed.
    std::vector<std::string> steps;
    std::string expected;
  };
  const Case cases[] = {
      {{"--subtree", "--tag", "a"}, "<a k=\"1\"/>\n<a k=\"3\"/>\n"},
      {{"--children", "--attr", "k"}, "<a k=\"1\"/>\n<b k=\"2\">\n<a k=\"3\"/>\n</b>\n"},
      {{"--subtree", "--attr-value", "k", "3"}, "<a k=\"3\"/>\n"},
      {{"--children", "--children"}, "<a k=\"3\"/>\n"},
      {{"--tag", "zzz"}, ""},
      {{}, "<r>\n<a k=\"1\"/>\n<b k=\"2\">\n<a k=\"3\"/>\n</b>\n</r>\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", dir_ + "/tree.xml"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    std::string trace;
    for (const std::string& step : c.steps) trace += step + " ";
    SCOPED_TRACE(trace);
    const Outcome outcome = Run(args);
    // Finding nothing, as with the tag zzz, is still a success with empty output.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.expected);
    EXPECT_EQ(outcome.err, "");
  }
  // Chains three steps on the catalog: all descendants, then the stock elements, then those whose
  // count is 0, which leaves one.
  const Outcome catalog =
      Run({"search", kCatalog, "--subtree", "--tag", "stock", "--attr-value", "count", "0"});
  EXPECT_EQ(catalog.out, "<stock count=\"0\"/>\n");
}

TEST_F(CommandLineToolTest, SystemCommandsPrintTheLibrarysInformation) {
  for (const char* folder : {"hardware", "os", "application", "display"}) {
    SCOPED_TRACE(folder);
    const Outcome outcome = Run({"info", folder});
    EXPECT_EQ(outcome.status, 0);
    // A search backwards that may only start at position 0 is a prefix test. The rest of the
    // output depends on the machine and is shown only on failure.
    EXPECT_EQ(outcome.out.rfind("<InfoFolder Name=\"", 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  // Run twice because the value itself cannot be predicted: the test checks its shape, 36
  // characters of lowercase hex digits and hyphens, and that two runs differ.
  const Outcome first = Run({"id"});
  const Outcome second = Run({"id"});
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(std::regex_match(first.out, std::regex("[0-9a-f-]{36}\n"))) << first.out;
  EXPECT_NE(first.out, second.out);

  const Outcome date = Run({"date"});
  EXPECT_EQ(date.status, 0);
  // Checks the shape only, since the value changes with the clock; one or two digits are accepted
  // for the first two numbers and the hour, but the minutes need two.
  EXPECT_TRUE(std::regex_match(date.out, std::regex("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{1,2}:[0-9]{2}\n")))
      << date.out;

  const Outcome host = Run({"host"});
  EXPECT_EQ(host.status, 0);
  // Exactly two lines: the first must have text, the second may be empty.
  EXPECT_TRUE(std::regex_match(host.out, std::regex("[^\n]+\n[^\n]*\n"))) << host.out;
}

TEST_F(CommandLineToolTest, EveryCommandHasHelp) {
  for (const char* command : {"transform", "format", "search", "info", "id", "date", "host"}) {
    SCOPED_TRACE(command);
    const Outcome outcome = Run({command, "--help"});
    EXPECT_EQ(outcome.status, 0);
    // Compares only the beginning, so the help text can change as long as it opens with the usage
    // line of the right command.
    EXPECT_EQ(outcome.out.rfind(std::string("Usage: voxprt-xml ") + command, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  for (const char* ask : {"--help", "-h", "help"}) {
    SCOPED_TRACE(ask);
    const Outcome outcome = Run({ask});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: voxprt-xml COMMAND", 0), 0u);
  }
}

TEST_F(CommandLineToolTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string doc = kCatalog;
  const Case cases[] = {
      {{}, "voxprt-xml: no command given (see 'voxprt-xml --help')\n"},
      {{"frobnicate"}, "voxprt-xml: unknown command 'frobnicate' (see 'voxprt-xml --help')\n"},
      {{"transform", doc},
       "voxprt-xml transform: expected DOC and STYLESHEET (see 'voxprt-xml transform --help')\n"},
      {{"transform", doc, doc, doc},
       "voxprt-xml transform: expected DOC and STYLESHEET (see 'voxprt-xml transform --help')\n"},
      {{"transform", doc, doc, "-o"},
       "voxprt-xml transform: -o needs a file name (see 'voxprt-xml transform --help')\n"},
      {{"transform", doc, doc, "-o", "a", "-o", "b"},
       "voxprt-xml transform: -o given twice (see 'voxprt-xml transform --help')\n"},
      {{"transform", "--fast", doc, doc},
       "voxprt-xml transform: unknown option '--fast' (see 'voxprt-xml transform --help')\n"},
      {{"format"}, "voxprt-xml format: expected one input file (see 'voxprt-xml format --help')\n"},
      {{"format", "--lenient", doc},
       "voxprt-xml format: unknown option '--lenient' (see 'voxprt-xml format --help')\n"},
      {{"format", "--force=1", doc},
       "voxprt-xml format: option '--force' takes no value (see 'voxprt-xml format --help')\n"},
      {{"format", doc, "--output"},
       "voxprt-xml format: -o needs a file name (see 'voxprt-xml format --help')\n"},
      {{"format", doc, "--output="},
       "voxprt-xml format: -o needs a file name (see 'voxprt-xml format --help')\n"},
      {{"transform", "-", "-"},
       "voxprt-xml transform: DOC and STYLESHEET cannot both be standard input (see 'voxprt-xml transform "
       "--help')\n"},
      {{"search", doc, "--attr-value=k"},
       "voxprt-xml search: --attr-value needs NAME and VALUE (see 'voxprt-xml search --help')\n"},
      {{"search", doc, "--tag"}, "voxprt-xml search: --tag needs a value (see 'voxprt-xml search --help')\n"},
      {{"search", doc, "--attr-value", "k"},
       "voxprt-xml search: --attr-value needs NAME and VALUE (see 'voxprt-xml search --help')\n"},
      {{"search", doc, "--deep"},
       "voxprt-xml search: unknown option '--deep' (see 'voxprt-xml search --help')\n"},
      {{"search", "--subtree"},
       "voxprt-xml search: expected one input file (see 'voxprt-xml search --help')\n"},
      {{"info"},
       "voxprt-xml info: expected one of hardware, os, application, display (see 'voxprt-xml info "
       "--help')\n"},
      {{"info", "cpu"}, "voxprt-xml info: unknown folder 'cpu' (see 'voxprt-xml info --help')\n"},
      {{"id", "x"}, "voxprt-xml id: unexpected argument 'x' (see 'voxprt-xml id --help')\n"},
      {{"date", "x"}, "voxprt-xml date: unexpected argument 'x' (see 'voxprt-xml date --help')\n"},
      {{"host", "x"}, "voxprt-xml host: unexpected argument 'x' (see 'voxprt-xml host --help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CommandLineToolTest, UnusableFilesExitWithOneAndNameTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string missing = dir_ + "/missing.xml";
  const Case cases[] = {
      {{"transform", missing, kStylesheet}, "voxprt-xml: " + missing + ": no such file\n"},
      {{"transform", kCatalog, missing}, "voxprt-xml: " + missing + ": no such file\n"},
      {{"transform", kCatalog, dir_ + "/sub"}, "voxprt-xml: " + dir_ + "/sub: is a directory\n"},
      {{"format", dir_ + "/empty.xml"}, "voxprt-xml: " + dir_ + "/empty.xml: yields no element\n"},
      {{"format", dir_ + "/old.xml"}, "voxprt-xml: " + dir_ + "/old.xml: yields no element\n"},
      {{"search", missing, "--subtree"}, "voxprt-xml: " + missing + ": no such file\n"},
      {{"transform", kCatalog, kStylesheet, "-o", dir_ + "/none/out.xml"},
       "voxprt-xml: " + dir_ + "/none/out.xml: cannot write output (no such directory)\n"},
      {{"format", kCatalog, "-o", dir_ + "/sub"},
       "voxprt-xml: " + dir_ + "/sub: cannot write output (is a directory)\n"},
      {{"format", kCatalog, "-o", dir_ + "/old.xml/x"},
       "voxprt-xml: " + dir_ + "/old.xml/x: cannot write output (not a directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CommandLineToolTest, AnExistingOutputIsKeptWhenTheInputCannotBeUsed) {
  const Outcome outcome = Run({"transform", kCatalog, dir_ + "/missing.xsl", "-o", dir_ + "/old.xml"});
  EXPECT_EQ(outcome.status, 1);
  // The output may be opened for writing only once both inputs have proved usable; opening it
  // earlier would have emptied it.
  EXPECT_EQ(ReadFile(dir_ + "/old.xml"), "old contents");
}

// A transform that stops (here: recursion without end, in both of its forms) is a failure: exit
// 1, one line naming the stylesheet, the template and the element, and no output written.
TEST_F(CommandLineToolTest, AStoppedTransformExitsWithOneAndWritesNothing) {
  struct Case {
    const char* templates;
    std::string where;
  };
  const Case cases[] = {
      {"<xsl:template match=\"/\"><xsl:apply-templates select=\"r/b\"/></xsl:template>"
       "<xsl:template match=\"b\"><x><xsl:apply-templates select=\"\"/></x></xsl:template>",
       "template match=\"b\" applied to element <b> at depth 2"},
      {"<xsl:template match=\"/\"><x><xsl:stylesheet/></x></xsl:template>",
       "template match=\"/\" applied to the document level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string stylesheet = dir_ + "/loop.xsl";
    WriteFile(stylesheet, std::string("<?xml version=\"1.0\"?>\n<xsl:stylesheet>") + c.templates +
                              "</xsl:stylesheet>");
    const std::string message = "voxprt-xml: " + stylesheet + ": transform stopped (recursion without end) in " +
                                c.where + "; no output written\n";
    // --lenient: a select with no step is outside the language the tool enforces.
    Outcome outcome =
        Run({"transform", "--lenient", dir_ + "/tree.xml", stylesheet, "-o", dir_ + "/old.xml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, message);
    EXPECT_EQ(ReadFile(dir_ + "/old.xml"), "old contents");
    outcome = Run({"transform", "--lenient", dir_ + "/tree.xml", stylesheet});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, message);
  }
}

TEST_F(CommandLineToolTest, AFullStandardOutputIsReported) {
  // Each write to /dev/full fails as if the disk had no space left. The tool has to notice this
  // even if the error only shows when buffered output is flushed, and must not exit with 0.
  const Outcome outcome = Run({"transform", kCatalog, kStylesheet}, "/dev/full");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "voxprt-xml: standard output: cannot write output (No space left on device)\n");
}

TEST_F(CommandLineToolTest, AnUnreadableFileIsReported) {
  // Root can read a file whatever its mode, so the expected error would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  const std::string locked = dir_ + "/locked.xml";
  WriteFile(locked, "<?xml version=\"1.0\"?>\n<r/>");
  // Removing a file needs rights on its directory, not on the file, so TearDown can still delete
  // this one.
  chmod(locked.c_str(), 0);
  const Outcome outcome = Run({"format", locked});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "voxprt-xml: " + locked + ": cannot be read (Permission denied)\n");
}

// ---- check, --check and --version ----

TEST_F(CommandLineToolTest, CheckPrintsEachDepartureAsFileLineColumn) {
  const std::string bad = dir_ + "/bad.xml";
  WriteFile(bad, "<?xml version=\"1.0\"?>\n<r>\n  <a b=1 c=\"2\">x</b>\n</r>\n");
  const std::string twoRoots = dir_ + "/two.xml";
  WriteFile(twoRoots, "<?xml version=\"1.0\"?>\n<r/>\n<c/>\n");
  Outcome outcome = Run({"check", bad, dir_ + "/small.xml", twoRoots});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(
      outcome.out,
      bad + ":3:6: error: attribute b has no quoted value; it takes the next quoted string\n" + bad +
          ":3:17: error: end tag </b> does not close <a> (opened at 3:3); read as text, which replaces the "
          "text before it\n" +
          bad +
          ":4:1: error: end tag </r> does not close <a> (opened at 3:3); read as text, which replaces the "
          "text before it\n" +
          bad + ":5:1: error: the document ends inside <a> (opened at 3:3); its end tag is missing\n" + bad +
          ":5:1: error: the document ends inside <r> (opened at 2:1); its end tag is missing\n" + twoRoots +
          ":3:1: error: second top-level element <c> is dropped; the root is <r> (opened at 2:1)\n" +
          "3 files, 6 errors, 0 warnings\n");
  EXPECT_EQ(outcome.err, "");

  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "--max", "2", bad},
                                               std::vector<std::string>{"check", "--max=2", bad}}) {
    SCOPED_TRACE(args[1]);
    outcome = Run(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(
        outcome.out,
        bad + ":3:6: error: attribute b has no quoted value; it takes the next quoted string\n" + bad +
            ":3:17: error: end tag </b> does not close <a> (opened at 3:3); read as text, which replaces "
            "the text before it\n" +
            bad + ": stopped after 2 departures\n");
  }

  // One file: no summary.
  outcome = Run({"check", dir_ + "/small.xml"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  outcome = Run({"check", dir_ + "/small.xml", kCatalog, kStylesheet});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "3 files, 0 errors, 0 warnings\n");
  EXPECT_EQ(outcome.err, "");

  // A file that cannot be read is named on standard error; the others are still checked, and
  // the reports and the summary go to standard output.
  outcome = Run({"check", dir_ + "/missing.xml", dir_ + "/sub", twoRoots});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "voxprt-xml: " + dir_ + "/missing.xml: no such file\nvoxprt-xml: " + dir_ +
                             "/sub: is a directory\n");
  EXPECT_EQ(outcome.out, twoRoots +
                             ":3:1: error: second top-level element <c> is dropped; the root is <r> "
                             "(opened at 2:1)\n3 files, 1 error, 0 warnings (2 files could not be read)\n");
}

TEST_F(CommandLineToolTest, CheckOptionRefusesToWriteFromADocumentWithDepartures) {
  const std::string bad = dir_ + "/bad.xml";
  WriteFile(bad, "<?xml version=\"1.0\"?>\n<r>one</x>two</r>\n");
  const std::string out = dir_ + "/out.xml";
  const std::string departure = bad +
                                ":2:7: error: end tag </x> does not close <r> (opened at 2:1); read as text, "
                                "which replaces the text before it\n";
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  const Case cases[] = {
      {{"format", "--check", bad}, "nothing written"},
      {{"format", bad, "--check", "-o", out}, out + " not written"},
      {{"transform", "--check", bad, kStylesheet}, "nothing written"},
      {{"transform", kCatalog, bad, "--check", "-o", out}, out + " not written"},
      {{"transform", kCatalog, bad, "--check", "--force", "-o", out}, out + " not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, departure + "voxprt-xml: " + bad + ": 1 error; " + c.written + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Without departures --check changes nothing; without --check the document is written.
  EXPECT_EQ(Run({"format", "--check", dir_ + "/small.xml"}).out, Run({"format", dir_ + "/small.xml"}).out);
  EXPECT_EQ(Run({"transform", "--check", kCatalog, kStylesheet}).out, kCatalogListing);
  EXPECT_EQ(Run({"format", bad}).status, 0);
}

TEST_F(CommandLineToolTest, CheckUsageAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"check"}, "voxprt-xml check: expected at least one file (see 'voxprt-xml check --help')\n"},
      {{"check", "--max"}, "voxprt-xml check: --max needs a number (see 'voxprt-xml check --help')\n"},
      {{"check", "--max", "0", kCatalog},
       "voxprt-xml check: --max needs a number from 1 to 1000000, not '0' (see 'voxprt-xml check --help')\n"},
      {{"check", "--max", "2x", kCatalog},
       "voxprt-xml check: --max needs a number from 1 to 1000000, not '2x' (see 'voxprt-xml check "
       "--help')\n"},
      {{"check", "--lax", kCatalog},
       "voxprt-xml check: unknown option '--lax' (see 'voxprt-xml check --help')\n"},
      {{"check", "--strict=yes", kCatalog},
       "voxprt-xml check: option '--strict' takes no value (see 'voxprt-xml check --help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(outcome.out, "");
  }
  const Outcome help = Run({"check", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: voxprt-xml check", 0), 0u) << help.out;
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("voxprt-xml [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// Takes the commands from the tool's own help, asks each for its help, and looks up every command
// and option found there in the manual, so an addition to the tool fails here until it is
// documented.
TEST_F(CommandLineToolTest, TheManualNamesEveryCommandAndOption) {
  std::string manual = ReadFile(VOXPRT_XML_TOOL_MAN_PAGE);
  // ReadFile gives an empty string for a missing file, so a wrong path has to be caught here.
  ASSERT_FALSE(manual.empty());
  // Manual pages write a hyphen as a backslash and a hyphen; turning it back lets option names be
  // compared as the help prints them.
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  // A command is a lowercase word indented by exactly two spaces at the start of a line and
  // followed by a space, so the general help has to keep that layout.
  const std::regex command(R"(\n  ([a-z]+) )");
  // An option has to follow a space or an opening bracket, or start the text. The hyphen inside
  // voxprt-xml follows a letter and is therefore not taken for one.
  const std::regex option(R"((?:^|[ \[])(--?[a-z][a-z-]*))");
  const std::string help = Run({"--help"}).out;
  int commands = 0;
  for (std::sregex_iterator it(help.begin(), help.end(), command), end; it != end; ++it) {
    const std::string name = (*it)[1];
    SCOPED_TRACE(name);
    ++commands;
    EXPECT_NE(manual.find(".B voxprt-xml " + name), std::string::npos);
    // Kept in a named variable because the iterators below point into the string and would dangle
    // with a temporary.
    const std::string commandHelp = Run({name, "--help"}).out;
    for (std::sregex_iterator o(commandHelp.begin(), commandHelp.end(), option), oend; o != oend; ++o) {
      EXPECT_NE(manual.find((*o)[1].str()), std::string::npos) << (*o)[1];
    }
  }
  // Guards against a changed help layout, where the pattern would match nothing and the loop would
  // pass without checking anything. A new command has to raise this number.
  EXPECT_EQ(commands, 8);
  EXPECT_NE(manual.find(".SH EXIT STATUS"), std::string::npos);
  EXPECT_NE(manual.find("--version"), std::string::npos);
}

// ---- standard streams, option forms, whole reading, refusals ----

TEST_F(CommandLineToolTest, DashIsStandardInputAndStandardOutput) {
  const std::string expected = std::string(kDeclaration) + "<r a=\"1\">\n<c/>\n</r>\n";
  const std::string small = dir_ + "/small.xml";
  Outcome outcome = RunWithInput({"format", "-"}, small);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"format", small, "-o", "-"},
                                               std::vector<std::string>{"format", small, "--output=-"},
                                               std::vector<std::string>{"format", "-", "--output", "-"}}) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    outcome = RunWithInput(args, small);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/-"));
  }
  // Either input of a transform.
  outcome = RunWithInput({"transform", "-", kStylesheet}, kCatalog);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kCatalogListing);
  outcome = RunWithInput({"transform", kCatalog, "-"}, kStylesheet);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kCatalogListing);
  // Search and check; check names standard input <stdin>.
  outcome = RunWithInput({"search", "-", "--subtree", "--tag=a"}, dir_ + "/tree.xml");
  EXPECT_EQ(outcome.out, "<a k=\"1\"/>\n<a k=\"3\"/>\n");
  WriteFile(dir_ + "/bad.xml", "<?xml version=\"1.0\"?>\n<r>one</x>two</r>\n");
  outcome = RunWithInput({"check", "-"}, dir_ + "/bad.xml");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "<stdin>:2:7: error: end tag </x> does not close <r> (opened at 2:1); read as text, which "
            "replaces the text before it\n");
  // An output file given in every form.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"format", small, "--output", dir_ + "/o1.xml"},
        std::vector<std::string>{"format", "--output=" + dir_ + "/o1.xml", small}}) {
    SCOPED_TRACE(args[1]);
    std::filesystem::remove(dir_ + "/o1.xml");
    outcome = Run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(dir_ + "/o1.xml"), expected);
  }
  // The value forms of search.
  outcome = Run({"search", dir_ + "/tree.xml", "--subtree", "--attr-value=k=3"});
  EXPECT_EQ(outcome.out, "<a k=\"3\"/>\n");
  outcome = Run({"search", dir_ + "/tree.xml", "--children", "--attr=k", "--tag=b"});
  EXPECT_EQ(outcome.out, "<b k=\"2\">\n<a k=\"3\"/>\n</b>\n");
}

// The library's rule gives the first child of the outermost element of a document without a
// declaration; the tool reads such a document whole, and says so once.
TEST_F(CommandLineToolTest, ADocumentWithoutDeclarationIsReadWhole) {
  struct Case {
    std::string text;
    std::string written;  // after the declaration
    std::string root;     // named in the note; empty: no note
    bool wellFormed = true;
  };
  const Case cases[] = {
      {"<r><a/><b/></r>", "<r>\n<a/>\n<b/>\n</r>\n", "r"},
      {"<a/>", "<a/>\n", "a"},
      {"\xEF\xBB\xBF<!-- c --><!DOCTYPE r [<!ENTITY x \"<y>\">]>\n<r k='1'><a/>t</r>\n",
       "<r k=\"1\">\n<a/>\nt</r>\n", "r"},
      {"<![CDATA[x]]></z><r><a/></r>", "<r>\n<a/>\n</r>\n", "r", false},
      // A declaration, or a processing instruction in its place: the library's rule already
      // gives the root.
      {"<?xml version=\"1.0\"?><r><a/><b/></r>", "<r>\n<a/>\n<b/>\n</r>\n", ""},
      {"<!-- c --><?xml-stylesheet href=\"s\"?><r><a/></r>", "<r>\n<a/>\n</r>\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir_ + "/doc.xml";
    WriteFile(path, c.text);
    const std::string note = c.root.empty()
                                 ? ""
                                 : "voxprt-xml: " + path +
                                       ": no XML declaration; read whole, as if it had one: the root is <" +
                                       c.root + ">, not its first child\n";
    Outcome outcome = Run({"format", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kDeclaration + c.written);
    EXPECT_EQ(outcome.err, note);
    // From standard input the same, named <stdin>.
    outcome = RunWithInput({"format", "-"}, path);
    EXPECT_EQ(outcome.out, kDeclaration + c.written);
    EXPECT_EQ(outcome.err, std::regex_replace(note, std::regex(path), "<stdin>"));
    // Rewritten in place it keeps every element.
    if (!c.wellFormed) continue;
    outcome = Run({"format", path, "-o", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(path), kDeclaration + c.written);
  }
  // Beyond the first 64 KiB read to decide, and for a transform: the document is the whole tree.
  const std::string doc = dir_ + "/late.xml";
  WriteFile(doc, "<!--" + std::string(100000, '-') + "x-->\n<r><a k=\"1\"/><a k=\"2\"/></r>");
  const std::string sheet = dir_ + "/keys.xsl";
  WriteFile(sheet,
            "<xsl:stylesheet><xsl:template match=\"/\"><ks><xsl:apply-templates select=\"r/a\"/></ks>"
            "</xsl:template><xsl:template match=\"a\"><xsl:value-of select=\"@k\"/></xsl:template>"
            "</xsl:stylesheet>");
  const Outcome outcome = Run({"transform", doc, sheet});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string(kDeclaration) + "<ks>\n12</ks>\n");
  EXPECT_EQ(outcome.err,
            "voxprt-xml: " + doc +
                ": no XML declaration; read whole, as if it had one: the root is <r>, not its first "
                "child\nvoxprt-xml: " +
                sheet +
                ": no XML declaration; read whole, as if it had one: the root is <xsl:stylesheet>, "
                "not its first child\n");
}

// Rewriting the input in place, and any transform into a file, refuse inputs with errors: exit
// 1, the file untouched; --force writes all the same. Other outputs are written as before.
TEST_F(CommandLineToolTest, WritingAFileFromABrokenInputIsRefusedUnlessForced) {
  const std::string brokenText = "<?xml version=\"1.0\"?>\n<r>one</x>two</r>\n";
  const std::string departure =
      ":2:7: error: end tag </x> does not close <r> (opened at 2:1); read as text, which "
      "replaces the text before it\n";
  const std::string bad = dir_ + "/bad.xml";
  const std::string out = dir_ + "/old.xml";
  struct Case {
    std::vector<std::string> args;
    std::string refused;  // the input named; empty: written
    std::string target;   // the file that must stay as it was when refused
  };
  const Case cases[] = {
      {{"format", bad, "-o", bad}, bad, bad},
      {{"format", "--output=" + bad, bad}, bad, bad},
      {{"transform", bad, kStylesheet, "-o", out}, bad, out},
      {{"transform", kCatalog, bad, "--output", out}, bad, out},
      {{"transform", kCatalog, bad, "--output", bad}, bad, bad},
      // Forced, to another file, or to standard output: written.
      {{"format", bad, "-o", bad, "--force"}, "", bad},
      {{"transform", "--force", bad, kStylesheet, "-o", out}, "", out},
      {{"format", bad, "-o", out}, "", out},
      {{"format", bad}, "", ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    WriteFile(bad, brokenText);
    WriteFile(out, "old contents");
    const std::string before = c.target.empty() ? "" : ReadFile(c.target);
    const Outcome outcome = Run(c.args);
    if (!c.refused.empty()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, c.refused + departure + "voxprt-xml: " + c.refused + ": 1 error; " + c.target +
                                 " not written (--force writes it anyway)\n");
      EXPECT_EQ(ReadFile(c.target), before);
      EXPECT_EQ(outcome.out, "");
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      if (!c.target.empty()) {
        EXPECT_NE(ReadFile(c.target), before);
      }
    }
  }
  // A well-formed input is rewritten in place without --force.
  EXPECT_EQ(Run({"format", dir_ + "/small.xml", "-o", dir_ + "/small.xml"}).status, 0);
}

// Standard input that is the output file itself is a rewrite in place too: refused for a broken
// input however the file is named, and written with --force.
TEST_F(CommandLineToolTest, RewritingTheFileOnStandardInputIsRefusedUnlessForced) {
  const std::string brokenText = "<?xml version=\"1.0\"?>\n<r>one</x>two</r>\n";
  const std::string bad = dir_ + "/bad.xml";
  const std::string link = dir_ + "/link.xml";
  ASSERT_EQ(symlink(bad.c_str(), link.c_str()), 0);
  for (const std::string& target : {bad, link}) {
    SCOPED_TRACE(target);
    WriteFile(bad, brokenText);
    Outcome outcome = RunWithInput({"format", "-", "-o", target}, bad);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "<stdin>:2:7: error: end tag </x> does not close <r> (opened at 2:1); read as text, which "
              "replaces the text before it\nvoxprt-xml: <stdin>: 1 error; " +
                  target + " not written (--force writes it anyway)\n");
    EXPECT_EQ(ReadFile(bad), brokenText);
    outcome = RunWithInput({"format", "-", "-o", target, "--force"}, bad);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(ReadFile(bad), brokenText);
  }
  // Another file on standard input is no rewrite in place.
  WriteFile(bad, brokenText);
  EXPECT_EQ(RunWithInput({"format", "-", "-o", dir_ + "/other.xml"}, bad).status, 0);
}

// A pipe named by a path (a shell's "<(...)", /dev/fd/N, a FIFO) can be read only once: the tool
// reads it once, for the check and the document alike, as it reads standard input.
TEST_F(CommandLineToolTest, APipeNamedByAPathIsReadOnce) {
  const std::string catalogText = ReadFile(kCatalog);
  ASSERT_LT(catalogText.size(), 60000u);  // fits a pipe's buffer: written before the tool runs
  const auto throughPipe = [&](const std::vector<std::string>& args) {
    int ends[2];
    EXPECT_EQ(0, pipe(ends));
    EXPECT_EQ(static_cast<ssize_t>(catalogText.size()),
              write(ends[1], catalogText.data(), catalogText.size()));
    close(ends[1]);
    const Outcome outcome = RunWithInput(args, "/dev/null", "", ends[0]);
    close(ends[0]);
    return outcome;
  };
  struct Case {
    std::vector<std::string> piped;  // "/dev/fd/3" reads the pipe
    std::vector<std::string> named;  // the same with the catalogue's own path
  };
  const Case cases[] = {
      {{"format", "/dev/fd/3"}, {"format", kCatalog}},
      {{"format", "--check", "/dev/fd/3"}, {"format", "--check", kCatalog}},
      {{"search", "/dev/fd/3", "--subtree", "--tag", "item"},
       {"search", kCatalog, "--subtree", "--tag", "item"}},
      {{"transform", "/dev/fd/3", kStylesheet}, {"transform", kCatalog, kStylesheet}},
      {{"transform", "--check", "/dev/fd/3", kStylesheet}, {"transform", "--check", kCatalog, kStylesheet}},
      {{"check", "/dev/fd/3"}, {"check", kCatalog}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.piped) trace += arg + " ";
    SCOPED_TRACE(trace);
    const Outcome piped = throughPipe(c.piped);
    const Outcome named = Run(c.named);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, named.out);
  }
}

TEST_F(CommandLineToolTest, HelpOfACommand) {
  for (const char* command : {"transform", "format", "search", "check", "info"}) {
    SCOPED_TRACE(command);
    const Outcome asked = Run({"help", command});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, Run({command, "--help"}).out);
    EXPECT_EQ(asked.err, "");
  }
  const Outcome unknown = Run({"help", "frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "voxprt-xml: unknown command 'frobnicate' (see 'voxprt-xml --help')\n");
}

// Warnings: check reports them with exit 0 (1 with --strict); rewriting in place refuses those for
// data the output would not keep, and goes ahead for a missing declaration, which the tool's
// whole reading keeps. Needs a checker that classes these departures as warnings: a case whose
// input gives no warning at all is skipped.
TEST_F(CommandLineToolTest, WarningsForDataTheOutputWouldNotKeep) {
  struct Case {
    std::string text;
    bool refused;  // by format -o IN IN
  };
  const Case cases[] = {
      {"<r><a/><b/></r>", false},                                                       // no-declaration
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>", true},  // doctype-entities
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xE9</a>", true},        // declared-encoding
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VoxPrtXMLChecker checker;
    const int count = checker.Check(c.text.c_str(), 10);
    bool warned = false;
    bool erred = false;
    for (int i = 0; i < count; ++i) {
      (checker.GetDeparture(i)->departureClass == VoxPrtXMLDepartureWarning ? warned : erred) = true;
    }
    if (!warned || erred) continue;
    ++run;
    const std::string path = dir_ + "/warned.xml";
    WriteFile(path, c.text);
    Outcome outcome = Run({"check", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(path + ":"), std::string::npos);
    EXPECT_NE(outcome.out.find(": warning: "), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(": error: "), std::string::npos) << outcome.out;
    EXPECT_EQ(Run({"check", "--strict", path}).status, 1);
    outcome = Run({"check", path, dir_ + "/small.xml"});
    EXPECT_NE(outcome.out.find("\n2 files, 0 errors, " + std::to_string(count) +
                               (count == 1 ? " warning\n" : " warnings\n")),
              std::string::npos)
        << outcome.out;

    outcome = Run({"format", path, "-o", path});
    if (c.refused) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_NE(outcome.err.find("for data the output would not keep; " + path +
                                 " not written (--force writes it anyway)\n"),
                std::string::npos)
          << outcome.err;
      EXPECT_EQ(ReadFile(path), c.text);
      EXPECT_EQ(Run({"format", "--force", path, "-o", path}).status, 0);
      EXPECT_NE(ReadFile(path), c.text);
    } else {
      // Said once, by the whole reading.
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "voxprt-xml: " + path +
                                 ": no XML declaration; read whole, as if it had one: the root "
                                 "is <r>, not its first child\n");
    }
  }
  if (run == 0) GTEST_SKIP() << "the checker reports none of these inputs as warnings alone";
}

// ---- the transform's language ----

// Each form outside the language is named with the line and column of its tag (of its attribute,
// for an attribute form), and nothing is written; --lenient runs the stylesheet as before.
TEST_F(CommandLineToolTest, AStylesheetOutsideTheLanguageIsRefusedWithThePlaces) {
  // Each line of a case: the text found at the place (searched from the place before), and the
  // message.
  struct Line {
    std::string at;
    std::string message;
  };
  struct Case {
    std::string body;  // inside <xsl:stylesheet>
    std::vector<Line> lines;
  };
  const std::string outside = " is not part of this transform's language";
  const std::string pattern = " (a pattern is \"/\" or one tag pattern: name characters and '*')";
  const std::string step = " (a step is a tag pattern: name characters and '*')";
  const std::string apply =
      "<xsl:template match=\"/\"><r><xsl:apply-templates select=\"r/*\"/></r></xsl:template>\n";
  const Case cases[] = {
      {"\n<xsl:template match=\"/\">\n  <xsl:for-each select=\"r/a\"><xsl:if "
       "test=\"@k\">x</xsl:if></xsl:for-each>"
       "\n</xsl:template>",
       {{"<xsl:for-each", "<xsl:for-each>" + outside}, {"<xsl:if", "<xsl:if>" + outside}}},
      {"<xsl:output method=\"xml\"/>" + apply + "<xsl:value-of select=\"@a\"/>",
       {{"<xsl:output", "<xsl:output>" + outside},
        {"<xsl:value-of", "<xsl:value-of> outside a template" + outside}}},
      {apply + "<xsl:template match=\"a\"><xsl:value-off select=\"@k\"/><xsl:text>t</xsl:text>"
               "<xsl:call-template name=\"n\"/><xsl:variable name=\"v\"/><xsl:choose/></xsl:template>",
       {{"<xsl:value-off", "<xsl:value-off>" + outside},
        {"<xsl:text", "<xsl:text>" + outside},
        {"<xsl:call-template", "<xsl:call-template>" + outside},
        {"<xsl:variable", "<xsl:variable>" + outside},
        {"<xsl:choose", "<xsl:choose>" + outside}}},
      // Places past comments, CDATA sections, processing instructions and quoted ">" that hold tags.
      {apply + "<xsl:template match=\"a\"><!-- <xsl:if> --><![CDATA[<xsl:if>]]><?pi <xsl:if>?><q a='>'/>"
               "\n <xsl:if test=\"1\"/></xsl:template>",
       {{"<xsl:if test", "<xsl:if>" + outside}}},
      {apply + "<xsl:template match=\"a\"><x><xsl:stylesheet version=\"1.0\"/></x></xsl:template>",
       {{"<xsl:stylesheet version=\"1.0\"/>",
         "<xsl:stylesheet> inside a template" + outside +
             " (it applies templates to the current node again, without end)"}}},
      {apply +
           "<xsl:template match=\"a\" mode=\"m\" priority=\"2\"><xsl:template match=\"b\"/></xsl:template>"
           "<xsl:template name=\"n\"/>",
       {{"mode=", "<xsl:template mode=\"m\">" + outside},
        {"priority=", "<xsl:template priority=\"2\">" + outside},
        {"match=\"b\"", "<xsl:template match=\"b\">" + outside},
        {"name=", "<xsl:template name=\"n\">" + outside}}},
      {apply + "<xsl:template match=\"a/b\"/><xsl:template match=\"a|b\"/><xsl:template match=\"\"/>",
       {{"match=\"a/b\"", "<xsl:template match=\"a/b\">" + outside + pattern},
        {"match=\"a|b\"", "<xsl:template match=\"a|b\">" + outside + pattern},
        {"match=\"\"", "<xsl:template match=\"\">" + outside + pattern}}},
      {"<xsl:template match=\"/\">\n<xsl:apply-templates select=\"../a\"/><xsl:apply-templates "
       "select=\"r//a\"/>"
       "<xsl:apply-templates select=\"r[1]\"/><xsl:apply-templates select=\"\"/><xsl:apply-templates/>"
       "<xsl:apply-templates select=\"/r/a\"/></xsl:template>",
       {{"select=\"../a\"", "<xsl:apply-templates select=\"../a\">" + outside + step},
        {"select=\"r//a\"",
         "<xsl:apply-templates select=\"r//a\">" + outside + " ('//' is no descendant step here)"},
        {"select=\"r[1]\"", "<xsl:apply-templates select=\"r[1]\">" + outside + step},
        {"select=\"\"", "<xsl:apply-templates select=\"\">" + outside +
                            " (no step: it applies templates to the current node again)"},
        {"<xsl:apply-templates/>", "<xsl:apply-templates> without select" + outside}}},
      {apply + "<xsl:template match=\"a\"><xsl:apply-templates select=\"/r/a\"/></xsl:template>",
       {{"select=\"/r/a\"", "<xsl:apply-templates select=\"/r/a\">" + outside +
                                " (a path from the document level is read as relative here)"}}},
      {apply + "<xsl:template match=\"a\"><xsl:value-of select=\"text()\"/><xsl:value-of select=\"@*\"/>"
               "<xsl:value-of select=\"/@v\"/><xsl:value-of select=\"a@b@c\"/><xsl:value-of/></xsl:template>",
       {{"select=\"text()\"",
         "<xsl:value-of select=\"text()\">" + outside + " (it reads attributes only: @NAME or PATH/@NAME)"},
        {"select=\"@*\"",
         "<xsl:value-of select=\"@*\">" + outside + " (an attribute name after '@' (no pattern))"},
        {"select=\"/@v\"", "<xsl:value-of select=\"/@v\">" + outside + " (no step: it outputs nothing)"},
        {"select=\"a@b@c\"",
         "<xsl:value-of select=\"a@b@c\">" + outside + " (one '@' and an attribute name)"},
        {"<xsl:value-of/>", "<xsl:value-of> without select" + outside}}},
      {apply + "<xsl:template match=\"a\"><b c=\"{@k}\" xsl:use-attribute-sets=\"s\"><xsl:attribute "
               "name=\"{@n}\">"
               "v<i/></xsl:attribute></b></xsl:template>",
       {{"c=", "<b c=\"{@k}\">" + outside + " ({...} is copied as it stands, not evaluated)"},
        {"xsl:use", "<b xsl:use-attribute-sets=\"s\">" + outside},
        {"name=\"{@n}\"",
         "<xsl:attribute name=\"{@n}\">" + outside + " ({...} is copied as it stands, not evaluated)"},
        {"<i/>", "<i> inside <xsl:attribute>" + outside}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string sheet = dir_ + "/outside.xsl";
    const std::string text =
        "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
        "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
        c.body + "</xsl:stylesheet>\n";
    WriteFile(sheet, text);
    std::string expected;
    std::size_t from = text.find(c.body);
    for (const Line& line : c.lines) {
      const std::size_t at = text.find(line.at, from);
      ASSERT_NE(at, std::string::npos) << line.at;
      from = at + 1;
      const std::size_t lineStart = text.rfind('\n', at) + 1;  // npos + 1 is 0
      const long number =
          1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
      expected += sheet + ":" + std::to_string(number) + ":" + std::to_string(at - lineStart + 1) + ": " +
                  line.message + "\n";
    }
    expected += "voxprt-xml: " + sheet +
                ": the stylesheet uses what the transform does not do as written; nothing "
                "done (--lenient runs it all the same)\n";
    Outcome outcome = Run({"transform", dir_ + "/tree.xml", sheet, "-o", dir_ + "/old.xml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(ReadFile(dir_ + "/old.xml"), "old contents");
    outcome = RunWithInput({"transform", dir_ + "/tree.xml", "-"}, sheet);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::regex_replace(expected, std::regex(sheet), "<stdin>"));
    outcome = Run({"transform", "--lenient", dir_ + "/tree.xml", sheet});
    EXPECT_EQ(outcome.err.find(outside), std::string::npos) << outcome.err;
  }
  // The root: xsl:transform, or another instruction.
  const std::string sheet = dir_ + "/root.xsl";
  WriteFile(sheet,
            "<?xml version=\"1.0\"?>\n\n  <xsl:transform version=\"1.0\">" + apply + "</xsl:transform>");
  Outcome outcome = Run({"transform", dir_ + "/tree.xml", sheet});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
            sheet + ":3:3: <xsl:transform>" + outside + "\n");
  WriteFile(sheet, "<xsl:value-of select=\"@k\"/>");
  outcome = Run({"transform", dir_ + "/tree.xml", sheet});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(sheet + ":1:1: <xsl:value-of> as the stylesheet's root" + outside + "\n"),
            std::string::npos)
      << outcome.err;
}

// Everything the language holds passes: the bundled stylesheet (TransformPrintsTheCatalogListing),
// and each form once here, with its output.
TEST_F(CommandLineToolTest, EveryFormOfTheLanguagePasses) {
  const std::string sheet = dir_ + "/all.xsl";
  WriteFile(
      sheet,
      "<?xml version=\"1.0\"?>\n"
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
      "<xsl:template match=\"/\"><out n=\"1\"><xsl:attribute name=\"root\"><xsl:value-of select=\"/r@v\"/>"
      "</xsl:attribute><xsl:apply-templates select=\"/r/*\"/><xsl:apply-templates select=\"r/b/a\"/></out>"
      "</xsl:template>\n"
      "<xsl:template match=\"a\"><xsl:template>a=<xsl:value-of "
      "select=\"@k\"/></xsl:template>;</xsl:template>\n"
      "<xsl:template match=\"b*\"><b-item><xsl:value-of select=\"a/@k\"/>,<xsl:value-of select=\"a@k\"/>"
      "</b-item></xsl:template>\n"
      "<note match=\"never\"/>\n"
      "</xsl:stylesheet>\n");
  WriteFile(dir_ + "/v.xml",
            "<?xml version=\"1.0\"?>\n<r v=\"V\"><a k=\"1\"/><c/><b k=\"2\"><a k=\"3\"/></b></r>");
  const Outcome outcome = Run({"transform", dir_ + "/v.xml", sheet});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string(kDeclaration) +
                             "<out n=\"1\" root=\"V\">\na=1;<b-item>\n3,3</b-item>\n"
                             "a=3;</out>\n");
}

TEST_F(CommandLineToolTest, SwappedArgumentsAreNamed) {
  const Outcome outcome = Run({"transform", kStylesheet, kCatalog, "-o", dir_ + "/old.xml"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "voxprt-xml transform: the arguments look swapped: DOC " + kStylesheet +
                " is a stylesheet and STYLESHEET " + kCatalog +
                " is not; the document comes first (--lenient runs them as given) (see 'voxprt-xml "
                "transform --help')\n");
  EXPECT_EQ(ReadFile(dir_ + "/old.xml"), "old contents");
  // As given, the catalogue is a literal stylesheet that copies itself.
  const Outcome lenient = Run({"transform", "--lenient", kStylesheet, kCatalog});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.out.rfind(std::string(kDeclaration) + "<catalog title=", 0), 0u) << lenient.out;
  // A stylesheet as the document of a stylesheet is no swap.
  EXPECT_EQ(Run({"transform", kStylesheet, kStylesheet}).status, 0);
}

// ---- interrupts ----

// The names in folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The size of a file in folder other than keep, or -1 when there is none.
long long OtherFileSize(const std::string& folder, const std::string& keep) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return -1;
  long long size = -1;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == keep) continue;
    struct stat info;
    if (stat((folder + "/" + name).c_str(), &info) == 0) size = info.st_size;
  }
  closedir(listing);
  return size;
}

// format big.xml -o out/out.xml, interrupted by SIGINT or SIGTERM: before the save (while the
// document is read), as soon as the save's temporary file appears beside the target, and once
// it holds a mebibyte. The tool is stopped (SIGSTOP) at that moment, the temporary checked to be
// incomplete, then sent the signal and continued. Afterwards the folder holds the old target
// alone (or nothing, for a new target), as it was, and the tool has ended by that signal.
TEST_F(CommandLineToolTest, AnInterruptedSaveLeavesNothingBesideTheTarget) {
  std::string big = "<?xml version=\"1.0\"?>\n<catalog>\n";
  for (int i = 0; i < 200000; ++i) {
    big += "  <item id=\"I-" + std::to_string(i) +
           "\" name=\"an item with a name\"><price amount=\"1.50\" currency=\"EUR\"/>text</item>\n";
  }
  big += "</catalog>\n";
  mkdir((dir_ + "/in").c_str(), 0755);
  const std::string input = dir_ + "/in/big.xml";
  WriteFile(input, big);
  ASSERT_EQ(Run({"format", input, "-o", dir_ + "/whole.xml"}).status, 0);
  const auto wholeSize = static_cast<long long>(std::filesystem::file_size(dir_ + "/whole.xml"));

  enum Point { kWhileReading, kTemporaryAppears, kTemporaryHoldsAMebibyte };
  struct Case {
    int signal;
    Point point;
    bool targetExists;
  };
  const Case cases[] = {
      {SIGINT, kWhileReading, true},
      {SIGTERM, kWhileReading, true},
      {SIGINT, kTemporaryAppears, true},
      {SIGTERM, kTemporaryAppears, true},
      {SIGINT, kTemporaryHoldsAMebibyte, true},
      {SIGTERM, kTemporaryHoldsAMebibyte, true},
      {SIGINT, kTemporaryHoldsAMebibyte, false},
  };
  int folderNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " at point " + std::to_string(c.point) +
                 (c.targetExists ? ", existing target" : ", new target"));
    const std::string folder = dir_ + "/out" + std::to_string(++folderNumber);
    mkdir(folder.c_str(), 0755);
    const std::string target = folder + "/out.xml";
    const std::vector<std::string> expected =
        c.targetExists ? std::vector<std::string>{"out.xml"} : std::vector<std::string>{};
    // A save can end before the test catches it on a busy machine; then the run proves nothing and
    // is repeated.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      std::error_code ignored;
      std::filesystem::remove(target, ignored);
      if (c.targetExists) WriteFile(target, "old contents");
      const pid_t pid = Start({"format", input, "-o", target});
      ASSERT_NE(pid, 0);
      if (c.point == kWhileReading) {
        caught = true;
      } else {
        const long long least = c.point == kTemporaryAppears ? 0 : 1 << 20;
        int wait = 0;
        while (waitpid(pid, &wait, WNOHANG) == 0) {
          const long long size = OtherFileSize(folder, "out.xml");
          if (size >= least) {
            kill(pid, SIGSTOP);
            // Stopped with well over a mebibyte still to write: the signal arrives while the
            // private copy is being written.
            const long long now = OtherFileSize(folder, "out.xml");
            caught = now >= 0 && now < wholeSize - (2 << 20);
            if (caught) break;
            kill(pid, SIGCONT);
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!caught) {
          waitpid(pid, &wait, 0);
          continue;
        }
      }
      kill(pid, c.signal);
      kill(pid, SIGCONT);
      int wait = 0;
      ASSERT_EQ(waitpid(pid, &wait, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == c.signal) << "status " << wait;
      EXPECT_EQ(FolderEntries(folder), expected);
      if (c.targetExists) {
        EXPECT_EQ(ReadFile(target), "old contents");
      }
    }
    EXPECT_TRUE(caught) << "the save always ended before it could be interrupted";
  }
}

// Interrupts are never held back: a tool that waits for a pipe's reader ends at once. Were
// SIGINT held back, the reader opened afterwards would let the save finish and get the
// document.
TEST_F(CommandLineToolTest, AnInterruptEndsAToolWaitingForAPipesReader) {
  const std::string pipe = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const pid_t pid = Start({"format", dir_ + "/small.xml", "-o", pipe});
  ASSERT_NE(pid, 0);
  // Until the tool waits in the open of the pipe, as its kernel wait channel shows ("0" while it
  // runs); a kernel that never shows it skips the test.
  const std::string channel = "/proc/" + std::to_string(pid) + "/wchan";
  std::string waiting;
  int wait = 0;
  for (int look = 0; look < 10000 && waitpid(pid, &wait, WNOHANG) == 0; ++look) {
    waiting = ReadFile(channel);
    if (waiting == "wait_for_partner" || waiting.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (waiting != "wait_for_partner") {
    kill(pid, SIGKILL);
    waitpid(pid, &wait, 0);
    GTEST_SKIP() << "the kernel does not show where the tool waits";
  }
  kill(pid, SIGINT);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_EQ(waitpid(pid, &wait, 0), pid);
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the document was written after the interrupt";
  close(reader);
  EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGINT) << "status " << wait;
}

}  // namespace
