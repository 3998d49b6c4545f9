// Side-by-side benchmark of this library and the XML libraries found at build
// time, every library under the same conditions in one run:
//  - warm: this process, with glibc told to keep every freed page in its heap
//    (no mmap for large blocks, no trimming), libraries interleaved run by
//    run, the parse and the free timed together;
//  - one-shot: a fresh process (voxprt_oneshot) per library, file and run,
//    timed from spawn to exit, its peak resident memory from wait4.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CompareTable.h"
#include "ConfigurationDocument.h"
#include "DocumentGenerator.h"
#include "peers/PeerLibrary.h"

// Times several XML libraries on the same documents and writes the figures out as a table, a log
// and chart data. Control starts in main, which forks a Launcher while the process is still small,
// sets the malloc options, reads the arguments and hands over to a Comparison. That object builds
// the corpora, counts elements to settle which library may take part on which corpus, then runs
// its measuring methods. These mostly pick libraries with Taking, sample them through Interleave
// and pass the times to RecordSamples, which feeds the table and the log. The one-shot rows get
// their figures over the Launcher's pipes instead, and WriteResults comes last because it reads
// the finished table.
extern char** environ;

namespace {

using voxbench::CompareTable;
using voxbench::DocumentShape;
using voxbench::PeerLibrary;
using voxbench::RowUnit;
using Clock = std::chrono::steady_clock;

constexpr double kMegabyte = 1024.0 * 1024.0;
// Compared as text with PeerLibrary::Name(), so this string must stay the same as the name the
// library reports. The element counts, the growth row and the buffered write row find the library
// by it.
constexpr const char* kOurs = "voxprt";
// The second voxprt entry. Taking leaves it out unless a row asks for it, and CheckCounts never
// counts its elements, so it appears just in the read, parse, free and walk rows.
constexpr const char* kOwnStore = "voxprt-own-store";

// ParseOptions fills in the directories and the one-shot program. An empty resultsDir means that
// the table goes to standard output and no file is written.
struct Options {
  double ordinaryMegabytes = 50;  // ordinary, configuration, the repeated real file; growth 1/4 to 2x
  double otherMegabytes = 20;     // attribute-heavy, text-heavy, deep
  int repetitions = 7;            // timed warm runs per library and corpus (after one untimed)
  int oneShotRuns = 5;            // processes per library, file and mode
  double sampleMegabytes = 16;    // small corpora are parsed this many bytes' worth per timed run
  std::string workDir;            // corpora for the one-shot processes, tmpfs saves
  std::string diskDir;            // saves to a disk file
  std::string resultsDir;         // the table, its data and the chart's matrices
  std::string oneShot;            // the voxprt_oneshot program
  bool growth = true;
  bool realFiles = true;
};

// The text stays in memory for the whole run, since the warm rows parse it again and again. The
// path serves other processes, which cannot see this memory.
struct Corpus {
  std::string name;
  std::string text;
  std::string path;  // the same bytes on disk, for the one-shot processes
};

// The clock is steady, so an adjustment of the system time during a run cannot distort or reverse
// a figure.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its values by copy because it sorts them; the caller's vector keeps the order of the runs,
// which the log needs. For 3, 1, 10, 2 the sorted middle pair is 2 and 3, so the result is 2.5. No
// values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The shortest time, as less is better for the values recorded here; 0 when there are none, as
// with Median.
double Best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Uses stat and not lstat, so a symbolic link to a directory counts as a directory.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Defaults come first and arguments override them from left to right, so the last of two equal
// flags wins. An unknown argument is reported and skipped; it does not stop the program.
Options ParseOptions(int argc, char** argv) {
  Options options;
  // /dev/shm is the usual tmpfs mount on Linux, which keeps the save-tmpfs row off the disk.
  // Without it the files go below /tmp, whatever file system that is on.
  options.workDir = IsDirectory("/dev/shm") ? "/dev/shm/voxbench" : "/tmp/voxbench";
  options.diskDir = "/var/tmp/voxbench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Gives the part of the argument after the flag, or null when the argument does not start with
    // it. For "--repetitions=9" the flag has 14 characters, so the result points at "9". An empty
    // value yields a pointer to an empty string, not null, and so still counts as a match.
    auto value = [&](const char* flag) -> const char* {
      const std::size_t n = std::strlen(flag);
      return arg.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    // Every number goes through atof or atoi, which turn text without a number into 0. Repetitions
    // are raised to at least 1, so that a timed round exists; one-shot runs may be 0, which
    // switches that part off.
    if (const char* v = value("--ordinary-mb=")) options.ordinaryMegabytes = std::atof(v);
    else if (const char* v2 = value("--other-mb=")) options.otherMegabytes = std::atof(v2);
    else if (const char* v3 = value("--repetitions=")) options.repetitions = std::max(1, std::atoi(v3));
    else if (const char* v4 = value("--oneshot-runs=")) options.oneShotRuns = std::max(0, std::atoi(v4));
    else if (const char* v5 = value("--sample-mb=")) options.sampleMegabytes = std::atof(v5);
    else if (const char* v6 = value("--work-dir=")) options.workDir = v6;
    else if (const char* v7 = value("--disk-dir=")) options.diskDir = v7;
    else if (const char* v8 = value("--results=")) options.resultsDir = v8;
    else if (const char* v9 = value("--oneshot=")) options.oneShot = v9;
    else if (arg == "--no-growth") options.growth = false;
    else if (arg == "--no-real-files") options.realFiles = false;
    else std::cerr << "ignored argument: " << arg << '\n';
  }
  // Worked out after the loop, so that an explicit --oneshot= wins.
  if (options.oneShot.empty()) {
    // Beside this program, where the build puts it.
    const std::string self = argv[0];
    // Keeps the directory part of argv[0]: "build/bench" leads to "build/voxprt_oneshot". When the
    // program was found through PATH, argv[0] may hold no slash, and the current directory is
    // used.
    const std::size_t slash = self.rfind('/');
    options.oneShot = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/voxprt_oneshot";
  }
  return options;
}

// The document element's content repeated inside one document element until
// the text reaches target bytes: a large document with the real file's
// vocabulary, comments and all. Empty when the root cannot be found.
// Where the document element's start tag begins: the first start tag that is
// no declaration, comment, instruction or document type; npos for none. The
// document type's internal subset, if any, is appended to subset.
std::size_t DocumentElementStart(const std::string& text, std::string* subset = nullptr) {
  std::size_t at = 0;
  // Each pass looks at one "<". It either returns or moves at past the construct found there, so
  // the loop ends at the first start tag or at the end of the text.
  for (;;) {
    at = text.find('<', at);
    // A "<" as the last character has no next character to classify, so it counts as no element
    // found.
    if (at == std::string::npos || at + 1 >= text.size()) return std::string::npos;
    const char next = text[at + 1];
    if (next != '?' && next != '!') return at;
    std::size_t close = std::string::npos;
    // Comments need their own end mark because they may hold ">" or whole tags. In "<!-- <a>
    // --><b>" a search for a plain ">" would stop inside the comment and the following search
    // could take the wrong place for the root.
    if (text.compare(at, 4, "<!--") == 0) {
      close = text.find("-->", at);
    } else if (text.compare(at, 9, "<!DOCTYPE") == 0) {  // an internal subset ends with "]>"
      const std::size_t open = text.find('[', at);
      const std::size_t end = text.find('>', at);
      // A "[" opens an internal subset just when it stands before the first ">"; a later one
      // belongs to the content. In "<!DOCTYPE a [<!ENTITY x '1'>]>" the first ">" closes the
      // entity, so the end has to be looked for as "]>". In "<!DOCTYPE a>" the first ">" is the
      // end itself.
      close = open != std::string::npos && open < end ? text.find("]>", open) : end;
      // When close equals end there was no subset, and open may be npos, so the subtraction below
      // must not be reached.
      if (subset && close != std::string::npos && close != end) {
        subset->append(text, open + 1, close - open - 1);
        *subset += '\n';
      }
    } else {
      close = text.find('>', at);
    }
    if (close == std::string::npos) return std::string::npos;
    // For a comment or a subset, close is the first character of the end mark, not the last. That
    // is enough, because the rest of the mark, "->" or ">", holds no "<" for the next search to
    // stop at.
    at = close + 1;
  }
}

// Cuts the text into head (up to the root's ">"), body and tail (from the root's end tag), then
// repeats the body. With a head of 100 bytes, a body of 1000, a tail of 10 and a target of 2500,
// three bodies are needed and the result has 3110 bytes. A root written as an empty tag has no end
// tag, which gives the empty result.
std::string RepeatRootContent(const std::string& text, std::size_t target) {
  const std::size_t at = DocumentElementStart(text);
  if (at == std::string::npos) return {};
  std::size_t nameEnd = at + 1;
  while (nameEnd < text.size() && !std::strchr(" \t\r\n/>", text[nameEnd])) ++nameEnd;
  const std::string name = text.substr(at + 1, nameEnd - at - 1);
  const std::size_t bodyStart = text.find('>', nameEnd);
  // Searched from the end of the text, because elements nested in the root may carry the same name
  // and close earlier.
  const std::size_t bodyEnd = text.rfind("</" + name);
  if (bodyStart == std::string::npos || bodyEnd == std::string::npos || bodyEnd <= bodyStart) return {};
  const std::string head = text.substr(0, bodyStart + 1);
  const std::string body = text.substr(bodyStart + 1, bodyEnd - bodyStart - 1);
  const std::string tail = text.substr(bodyEnd);
  std::string out = head;
  // The last body may carry the text past the target, hence room for one body more; this avoids
  // copying a large string while it grows.
  out.reserve(target + body.size() + tail.size());
  // The body goes in at least once, even if the original is already larger than the target.
  do {
    out += body;
  } while (out.size() + tail.size() < target);
  out += tail;
  return out;
}

// Every file under the roots whose name ends in extension (sorted), each as
// its document element inside one "set" element: a set of small real files
// as one corpus. The files' prologs are left out, but their internal subsets
// go into the set's document type, so that the entities they declare stay
// declared; a file whose subset reads an external entity (relative to the
// file) is left out. Empty when there is no such file.
std::string SetOfFiles(const std::vector<std::string>& roots, const std::string& extension,
                       std::size_t& files) {
  namespace fs = std::filesystem;
  // Paths are gathered from all roots before any file is read, so that they can be sorted as one
  // list.
  std::vector<std::string> paths;
  for (const std::string& root : roots) {
    std::error_code error;
    // The error_code forms of the filesystem calls report failures without throwing. A root that
    // is not installed is simply passed over, and an error while moving to the next entry ends the
    // walk of that root.
    if (!fs::is_directory(root, error)) continue;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == extension && fs::is_regular_file(it->path(), error)) {
        paths.push_back(it->path().string());
      }
    }
  }
  // Directory order is not defined, and sorting makes the corpus byte for byte the same on each
  // run over the same files.
  std::sort(paths.begin(), paths.end());
  std::string subsets;
  std::string body;
  // Reset here because the caller passes the same variable for several sets and tests it after
  // each call.
  files = 0;
  for (const std::string& path : paths) {
    std::string text;
    if (!voxbench::ReadWholeFile(path, text)) continue;
    std::string subset;
    const std::size_t at = DocumentElementStart(text, &subset);
    // Just the internal subset is tested, so a file with a public identifier in its document type
    // line stays in. The words are looked for as plain text, so a subset that merely mentions one
    // of them in a comment also leaves its file out.
    if (at == std::string::npos || subset.find("SYSTEM") != std::string::npos ||
        subset.find("PUBLIC") != std::string::npos) {
      continue;
    }
    // Subsets are joined in path order. When two files declare the same entity, XML lets the first
    // declaration count, so the order of the files decides which text is used.
    subsets += subset;
    // Copies from the root's start tag to the end of the file, so comments after the root come
    // along as well.
    body.append(text, at, std::string::npos);
    body += '\n';
    ++files;
  }
  if (!files) return {};
  // The declaration makes "set" the element that the reader of ours returns.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!subsets.empty()) out += "<!DOCTYPE set [\n" + subsets + "]>\n";
  return out + "<set>\n" + body + "</set>\n";
}

// Spawns the one-shot processes from a small process forked before the
// corpora exist: wait4's peak resident size of a child counts what the child
// shared with its spawner before exec, so spawning from this (large) process
// would put the corpora into every figure.
class Launcher {
 public:
  Launcher() = default;
  // The object owns two descriptors and a child process. A copy would close the descriptors twice
  // and wait for the same child twice.
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher() {
    // The request pipe must be closed before the wait: the child leaves Serve when its read meets
    // the end of the pipe. Waiting first would block forever, with both processes waiting for each
    // other.
    if (requests_ >= 0) close(requests_);
    if (replies_ >= 0) close(replies_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Call once, before large allocations, as the child keeps the size this process has at the fork.
  // Requests travel through the down pipe and replies through the up pipe. The child never returns
  // from this method.
  bool Start() {
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The child drops its copy of the writing end. A pipe reports its end after the last writer
      // has closed it, so with this copy open Serve would never see the parent go.
      close(down[1]);
      close(up[0]);
      Serve(down[0], up[1]);
      // _exit and not exit, so that the child neither runs the parent's exit handlers nor flushes
      // buffers copied from it.
      _exit(0);
    }
    close(down[0]);
    // With this copy closed, a launcher that dies makes the parent's read end and Run return
    // false, where it would otherwise wait for a reply forever.
    close(up[1]);
    requests_ = down[1];
    replies_ = up[0];
    return true;
  }

  // Runs args[0] with args, its output to /dev/null: wall seconds from
  // spawn to exit and peak resident bytes; false when it failed.
  bool Run(const std::vector<std::string>& args, double& seconds, double& peak) {
    // A request is a 4-byte total followed by a 4-byte length and the bytes for each argument. For
    // "a" and "bc" the total is 4 + 1 + 4 + 2 = 11, and 15 bytes go through the pipe. Native byte
    // order will do, since both ends are the same program.
    std::string request;
    for (const std::string& arg : args) {
      const auto length = static_cast<std::uint32_t>(arg.size());
      request.append(reinterpret_cast<const char*>(&length), sizeof length);
      request += arg;
    }
    const auto total = static_cast<std::uint32_t>(request.size());
    if (!WriteAll(requests_, &total, sizeof total) || !WriteAll(requests_, request.data(), request.size())) {
      return false;
    }
    Reply reply;
    // Blocks until the process has ended, so one-shot processes never run side by side.
    if (!ReadAll(replies_, &reply, sizeof reply)) return false;
    seconds = reply.seconds;
    peak = reply.peak;
    // seconds and peak are set even when the result is false: a program that ran but failed has
    // real figures, one that could not be spawned has zeros.
    return reply.ok != 0;
  }

 private:
  // Crosses the pipe as raw bytes. This works because the launcher is a fork of this program and
  // has the same layout; the fields must stay plain values without pointers.
  struct Reply {
    std::int32_t ok;
    double seconds;
    double peak;
  };

  // A pipe may accept fewer bytes than offered, hence the loop. An error or a write of nothing
  // ends it with false.
  static bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t done = write(fd, at, size);
      if (done <= 0) return false;
      at += done;
      size -= static_cast<std::size_t>(done);
    }
    return true;
  }
  // Returns false on an error and also at the end of the pipe; Serve relies on the latter as its
  // signal to stop.
  static bool ReadAll(int fd, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t done = read(fd, at, size);
      if (done <= 0) return false;
      at += done;
      size -= static_cast<std::size_t>(done);
    }
    return true;
  }

  // The child's loop: read a request, run the program, send one reply. A request that fails still
  // gets its reply, which keeps requests and replies in step.
  static void Serve(int requests, int replies) {
    std::uint32_t total = 0;
    while (ReadAll(requests, &total, sizeof total)) {
      std::string request(total, '\0');
      if (!ReadAll(requests, &request[0], total)) return;
      std::vector<std::string> args;
      // The condition makes sure that a whole length field is left before it is copied out; substr
      // then clips the argument to the bytes present.
      for (std::size_t at = 0; at + sizeof(std::uint32_t) <= request.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, request.data() + at, sizeof length);
        at += sizeof length;
        args.push_back(request.substr(at, length));
        at += length;
      }
      Reply reply{0, 0, 0};
      if (!args.empty()) {
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which must therefore stay unchanged until the
        // spawn. The null pointer added afterwards marks the end of the list for posix_spawn.
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Redirects descriptor 1 alone, so error messages of the spawned program still reach the
        // terminal.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        // Taken after the argument list and the file actions are ready, so that their preparation
        // is not in the figure.
        const auto start = Clock::now();
        const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        struct rusage usage;
        // wait4 gives the usage of this very child. The figure for all children from getrusage
        // would be the largest peak so far and would hide smaller ones.
        if (error == 0 && wait4(child, &status, 0, &usage) == child) {
          reply.seconds = Seconds(start);
          // Linux reports ru_maxrss in units of 1024 bytes: 20480 becomes 20971520 bytes, that is
          // 20 MiB.
          reply.peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
          // A program ended by a signal has no exit status, so WIFEXITED must be tested first; any
          // status but 0 counts as failed.
          reply.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
      }
      if (!WriteAll(replies, &reply, sizeof reply)) return;
    }
  }

  // Negative values mean not started; the destructor then has nothing to close or to wait for.
  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};

// Holds the corpora, the libraries and the results of one run. The measuring methods depend on
// what Run prepares before them, and they share table_ and log_ as their output.
class Comparison {
 public:
  // The launcher is kept by reference and must outlive this object; the options are copied.
  Comparison(const Options& options, Launcher& launcher) : options_(options), launcher_(launcher) {}

  void Run() {
    mkdir(options_.workDir.c_str(), 0755);
    mkdir(options_.diskDir.c_str(), 0755);
    libraries_ = voxbench::MakePeerLibraries(true);
    DeclareRows();
    MakeCorpora();
    // Fills usable_, which Taking consults. Without this pass, the rows that choose their
    // libraries through Taking would find none.
    for (const Corpus& corpus : corpora_) CheckCounts(corpus);
    MeasureReads();
    MeasureWalks(
        "walk", true, [](PeerLibrary& library) { return library.CanWalk(); },
        [](PeerLibrary& library) { return library.CountElements(); });
    MeasureWalks(
        "walk-attr", false, [](PeerLibrary& library) { return library.CanWalkReadingIds(); },
        [](PeerLibrary& library) { return library.WalkReadingIds(false); });
    MeasureWalks(
        "walk-attr-handles", false, [](PeerLibrary& library) { return library.CanWalkReadingIds(); },
        [](PeerLibrary& library) { return library.WalkReadingIds(true); });
    MeasureWrites(
        "write", [](PeerLibrary&) { return true; },
        [](PeerLibrary& library, std::string& out) { return library.WriteToString(out); });
    MeasureWrites(
        "write-buffered",
        [](PeerLibrary& library) {
          // The name is put into a std::string so that == compares characters and not pointers.
          const std::string name = library.Name();
          return name == kOurs || name == "pugixml";
        },
        [](PeerLibrary& library, std::string& out) { return library.WriteToStringGathered(out); });
    MeasureSaves();
    MeasureSearches();
    MeasureGrowth();
    MeasureOneShots();
  }

  CompareTable& Table() { return table_; }
  const std::vector<Corpus>& Corpora() const { return corpora_; }

 private:
  // The row names here are the keys the measuring methods record under. Two are put together at
  // run time, from "oneshot-", the mode and "-peak", so a renamed row has to be changed in both
  // places.
  void DeclareRows() {
    table_.DeclareRow("read", RowUnit::kThroughput,
                      "warm: parse and free the tree, timed together (voxprt: record store emptied)");
    table_.DeclareRow("parse", RowUnit::kThroughput, "warm: the parse alone, from the read runs");
    table_.DeclareRow("free", RowUnit::kMilliseconds, "warm: freeing the tree alone, from the read runs");
    table_.DeclareRow("walk", RowUnit::kThroughput,
                      "warm: parse, visit every element (no attribute read), free");
    table_.DeclareRow(
        "walk-attr", RowUnit::kThroughput,
        "warm: parse, visit every element and read its id attribute (ours GetAttr, one cursor per "
        "level; pugixml attribute(\"id\").value()), free");
    table_.DeclareRow("walk-attr-handles", RowUnit::kThroughput,
                      "warm: as walk-attr, ours keeping a handle per open level on a stack of its own");
    table_.DeclareRow("write", RowUnit::kThroughput,
                      "warm: the first write of a fresh tree to an appending std::string, no indentation");
    table_.DeclareRow("write-buffered", RowUnit::kThroughput,
                      "warm: as write, ours Stream through VoxPrtXMLBufferedStream (64 KiB) into the "
                      "appending std::string, pugixml save into the same string");
    table_.DeclareRow("save-tmpfs", RowUnit::kThroughput,
                      "warm: the first SaveToFile / save_file (format_raw) of a fresh tree, file and directory "
                      "fsynced for both, on tmpfs");
    table_.DeclareRow("save-disk", RowUnit::kThroughput,
                      "as save-tmpfs, on a disk file system");
    table_.DeclareRow("search", RowUnit::kThroughput,
                      "warm: every element tagged item (voxprt subtree tag search, pugixml //item), on a "
                      "loaded tree");
    table_.DeclareRow("growth", RowUnit::kThroughput, "warm read (parse + free) by document size");
    table_.DeclareRow("oneshot-load", RowUnit::kMilliseconds,
                      "a fresh process that loads the file, frees it and exits: wall time");
    table_.DeclareRow("oneshot-load-peak", RowUnit::kMebibytes, "the same processes: peak resident memory");
    table_.DeclareRow("oneshot-walk", RowUnit::kMilliseconds,
                      "a fresh process that loads the file, visits every element, frees it and exits");
    table_.DeclareRow("oneshot-walk-peak", RowUnit::kMebibytes, "the same processes: peak resident memory");
  }

  // An empty text means that the source had nothing to offer, and no corpus is added. The size and
  // the file are taken from text before it is moved into the list. The name doubles as the file
  // name in the work directory.
  void AddCorpus(const std::string& name, std::string text) {
    if (text.empty()) return;
    table_.DeclareCorpus(name, text.size());
    const std::string path = options_.workDir + "/" + name + ".xml";
    WriteFile(path, text);
    corpora_.push_back({name, std::move(text), path});
  }

  void MakeCorpora() {
    // The fraction is kept until the end: 0.5 gives 524288 bytes.
    const auto bytes = [](double megabytes) { return static_cast<std::size_t>(megabytes * kMegabyte); };
    const std::size_t ordinary = bytes(options_.ordinaryMegabytes);
    const std::size_t other = bytes(options_.otherMegabytes);
    // Must remain the first corpus added, because MeasureSavesTo takes corpora_[0] as its
    // document.
    AddCorpus("ordinary", voxbench::GenerateDocument(DocumentShape::kOrdinary, ordinary));
    AddCorpus("attributes", voxbench::GenerateDocument(DocumentShape::kAttributeHeavy, other));
    AddCorpus("text", voxbench::GenerateDocument(DocumentShape::kTextHeavy, other));
    AddCorpus("deep", voxbench::GenerateDocument(DocumentShape::kDeep, other));
    AddCorpus("config", voxbench::GenerateConfigurationDocument(ordinary));
    AddCorpus("regular", voxbench::GenerateDocument(DocumentShape::kRegular, ordinary));
    if (options_.realFiles) {
      std::string text;
      // GObject introspection data (libgirepository1.0-dev; Gtk's with libgtk-3-dev), as they are.
      for (const char* name : {"GLib-2.0", "GObject-2.0", "Gio-2.0", "Gtk-3.0"}) {
        const std::string path = std::string("/usr/share/gir-1.0/") + name + ".gir";
        if (voxbench::ReadWholeFile(path, text)) {
          AddCorpus(std::string("gir-") + name, text);
        } else if (std::strcmp(name, "Gtk-3.0") != 0) {
          table_.AddNote(path + " not found (libgirepository1.0-dev), left out");
        }
      }
      // Sets of small files: docbook-xsl's stylesheets, and the SVG images of
      // docbook-xsl and of the Adwaita icon theme.
      std::size_t files = 0;
      const std::string docbook = "/usr/share/xml/docbook/stylesheet/docbook-xsl";
      AddCorpus("docbook-xsl-set", SetOfFiles({docbook}, ".xsl", files));
      // Zero files also means an empty text, so AddCorpus added nothing and there is nothing to
      // note.
      if (files) {
        table_.AddNote("docbook-xsl-set: " + std::to_string(files) + " stylesheets in one <set> element");
      }
      AddCorpus("svg-set",
                SetOfFiles({docbook + "/images", "/usr/share/icons/Adwaita/scalable"}, ".svg", files));
      if (files) table_.AddNote("svg-set: " + std::to_string(files) + " SVG files in one <set> element");
      const std::string mime = "/usr/share/mime/packages/freedesktop.org.xml";
      if (voxbench::ReadWholeFile(mime, text)) {
        // The number in the name is the target divided by the file's size, rounded down but at
        // least 1. With a target of 52428800 bytes and a file of 2000000 the name ends in x26.
        AddCorpus("freedesktop-x" + std::to_string(std::max<std::size_t>(1, ordinary / text.size())),
                  RepeatRootContent(text, ordinary));
        // AddCorpus skips an empty text without a word, so the name of the last corpus tells
        // whether this one was added. rfind with position 0 tests for a prefix.
        if (corpora_.back().name.rfind("freedesktop", 0) != 0) {
          table_.AddNote("freedesktop.org.xml: no document element found, not repeated");
        }
      } else {
        table_.AddNote(mime + " not found (shared-mime-info), left out");
      }
      for (const char* name : {"iso_639-3", "iso_3166-2", "iso_639-2", "iso_3166-1", "iso_4217"}) {
        const std::string path = std::string("/usr/share/xml/iso-codes/") + name + ".xml";
        // Files below 16 KiB are passed over. The "iso_" at the start of the names matters later:
        // WriteResults leaves such corpora out of the chart by it.
        if (voxbench::ReadWholeFile(path, text) && text.size() >= 16 * 1024) AddCorpus(name, text);
      }
    }
    if (options_.growth) {
      // With the default of 50 the sizes are 12.5, 25, 50 and 100, the first named
      // "ordinary-12.5MB". These texts stay out of corpora_, so the other rows do not measure them
      // and no file is written for them.
      for (double factor : {0.25, 0.5, 1.0, 2.0}) {
        char name[64];
        std::snprintf(name, sizeof name, "ordinary-%gMB", options_.ordinaryMegabytes * factor);
        growthCorpora_.push_back(name);
        growthTexts_.push_back(voxbench::GenerateDocument(DocumentShape::kOrdinary,
                                                          bytes(options_.ordinaryMegabytes * factor)));
        table_.DeclareCorpus(name, growthTexts_.back().size());
      }
    }
  }

  // The pair of library and corpus name is what counts: a library may be left out of one corpus
  // and still be measured on the others.
  bool IsUsable(const PeerLibrary* library, const std::string& corpus) const {
    for (const auto& pair : usable_) {
      if (pair.first == library && pair.second == corpus) return true;
    }
    return false;
  }

  // Counts every library's elements once, against pugixml's (or Expat's)
  // count. A library that reads nothing is left out of that corpus; one that
  // reads a different count is still measured, and the note says so.
  void CheckCounts(const Corpus& corpus) {
    std::vector<std::pair<PeerLibrary*, std::uint64_t>> counts;
    std::uint64_t reference = 0;
    std::string referenceName;
    for (auto& library : libraries_) {
      const std::string name = library->Name();
      const bool counts_elements = library->CanWalk() || name == "expat";
      // The 0 stored here means not counted. The last loop repeats the test to tell it from a
      // library that was counted and found nothing.
      if (!counts_elements || name == kOwnStore) {
        counts.emplace_back(library.get(), 0);
        continue;
      }
      library->Parse(corpus.text);
      const std::uint64_t count = library->CountElements();
      library->Drop();
      counts.emplace_back(library.get(), count);
      // Settles the reference whatever the order of the libraries: expat is taken if it comes
      // first, pugixml replaces it later, and expat never replaces pugixml. A count of 0 is no
      // reference.
      if (count > 0 && (referenceName.empty() || (name == "pugixml" && referenceName != "pugixml"))) {
        if (name == "pugixml" || name == "expat") {
          reference = count;
          referenceName = name;
        }
      }
    }
    std::uint64_t ours = 0;
    for (const auto& entry : counts) {
      if (std::string(entry.first->Name()) == kOurs) ours = entry.second;
    }
    // Neither pugixml nor expat gave a count, so voxprt's own count is what the others are
    // compared with.
    if (referenceName.empty()) {
      reference = ours;
      referenceName = kOurs;
    }
    for (const auto& entry : counts) {
      PeerLibrary* library = entry.first;
      const std::string name = library->Name();
      const bool counts_elements = (library->CanWalk() || name == "expat") && name != kOwnStore;
      if (counts_elements && entry.second == 0) {
        table_.AddNote(corpus.name + ": " + name + " left out, it read no element");
        continue;
      }
      if (counts_elements && entry.second != reference) {
        table_.AddNote(corpus.name + ": " + name + " counts " + std::to_string(entry.second) + " elements, " +
                       referenceName + " " + std::to_string(reference) +
                       " (COUNT MISMATCH: measured anyway, its figures on this corpus are for a different tree)");
      }
      // Reached by libraries with a count above 0 and by those that are not counted at all, which
      // are therefore admitted to each corpus.
      usable_.emplace_back(library, corpus.name);
    }
  }

  // The libraries that take part in a row on corpus.
  std::vector<PeerLibrary*> Taking(const std::string& corpus, const std::function<bool(PeerLibrary&)>& accept,
                                   bool withOwnStore) {
    // The positions in this list are the ones that Interleave uses for its samples, so callers
    // must keep the list unchanged while they read them.
    std::vector<PeerLibrary*> chosen;
    for (auto& library : libraries_) {
      if (!withOwnStore && std::string(library->Name()) == kOwnStore) continue;
      if (IsUsable(library.get(), corpus) && accept(*library)) chosen.push_back(library.get());
    }
    return chosen;
  }

  // Runs of how many parses each: a small corpus is parsed several times per
  // timed run so that the clock's resolution and the call overhead vanish.
  int BatchOf(std::size_t bytes) const {
    // With 16 MiB per run, a text of 5 MiB gives 3.2 and so 4 parses, and one of 50 MiB gives 0.32
    // and so 1. The lower limit of 1 also covers a sample size of 0.
    const double batch = options_.sampleMegabytes * kMegabyte / static_cast<double>(bytes);
    return std::max(1, static_cast<int>(std::ceil(batch)));
  }

  // Figures per library over runs, libraries interleaved: every round runs
  // each library once (step fills the figures of one run), the order
  // rotating so that no library always follows the same one. Round 0 warms
  // up and is not kept.
  void Interleave(const std::vector<PeerLibrary*>& libraries, int runs,
                  const std::function<void(PeerLibrary&, std::vector<double>&)>& step,
                  std::vector<std::vector<std::vector<double>>>& samples) {
    // Indexed as samples[library][figure][run]. A library without a kept run has an empty entry,
    // which callers test before they read figure 0.
    samples.assign(libraries.size(), {});
    // Runs one round more than asked for: 7 runs mean 8 calls of step per library, the first of
    // which is dropped.
    for (int round = 0; round <= runs; ++round) {
      for (std::size_t k = 0; k < libraries.size(); ++k) {
        // Round r starts at library r: with three libraries the orders are 0 1 2, then 1 2 0, then
        // 2 0 1.
        const std::size_t index = (k + static_cast<std::size_t>(round)) % libraries.size();
        std::vector<double> figures;
        step(*libraries[index], figures);
        if (round == 0) continue;
        // The number of figures is known after the first kept step, so the lists are made here.
        if (samples[index].size() < figures.size()) samples[index].resize(figures.size());
        for (std::size_t f = 0; f < figures.size(); ++f) samples[index][f].push_back(figures[f]);
      }
    }
  }

  // Puts the median and the best time into the table and all single times into the log, in the
  // order they were taken. Without times nothing is recorded.
  void RecordSamples(const std::string& row, const PeerLibrary& library, const std::string& corpus,
                     const std::vector<double>& seconds) {
    if (seconds.empty()) return;
    table_.Record(row, library.Name(), corpus, Median(seconds), Best(seconds));
    log_ << row << '\t' << library.Name() << '\t' << corpus;
    for (double value : seconds) log_ << '\t' << value;
    log_ << '\n';
  }

  // Parse and free of one text per library, interleaved; records read, and
  // parse and free apart (from the same runs) when parts is set.
  void MeasureReadOf(const std::string& row, const std::string& corpus, const std::string& text,
                     const std::vector<PeerLibrary*>& libraries, bool parts) {
    const int batch = BatchOf(text.size());
    std::vector<std::vector<std::vector<double>>> samples;
    Interleave(libraries, options_.repetitions,
               [&](PeerLibrary& library, std::vector<double>& figures) {
                 double parse = 0, free = 0;
                 for (int i = 0; i < batch; ++i) {
                   // Stands before the clock starts, so whatever a library does to prepare is not
                   // charged to its parse.
                   library.BeforeParse(text);
                   const auto start = Clock::now();
                   library.Parse(text);
                   // One reading ends the parse and starts the free, so the two parts add up to
                   // the whole without a gap.
                   const auto parsed = Clock::now();
                   library.Drop();
                   const auto freed = Clock::now();
                   parse += std::chrono::duration<double>(parsed - start).count();
                   free += std::chrono::duration<double>(freed - parsed).count();
                 }
                 // Averages over the batch, so a figure stands for one parse however small the
                 // corpus. The order, total, parse, free, is what the indexes 0, 1 and 2 below
                 // refer to.
                 figures = {(parse + free) / batch, parse / batch, free / batch};
               },
               samples);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
      if (samples[i].empty()) continue;
      // Each row takes its own median over the runs, so the medians of parse and free need not add
      // up to that of read.
      RecordSamples(row, *libraries[i], corpus, samples[i][0]);
      if (!parts) continue;
      RecordSamples("parse", *libraries[i], corpus, samples[i][1]);
      // Libraries that cannot walk get no "free" figure; their "parse" and "read" figures are
      // still recorded.
      const bool tree = libraries[i]->CanWalk();
      if (tree) RecordSamples("free", *libraries[i], corpus, samples[i][2]);
    }
  }

  void MeasureReads() {
    for (const Corpus& corpus : corpora_) {
      std::cerr << "read " << corpus.name << '\n';
      MeasureReadOf("read", corpus.name, corpus.text, Taking(corpus.name, [](PeerLibrary&) { return true; }, true),
                    true);
    }
  }

  // Parse, walk (the row's walk), free, timed together.
  void MeasureWalks(const std::string& row, bool withOwnStore,
                    const std::function<bool(PeerLibrary&)>& accept,
                    const std::function<std::uint64_t(PeerLibrary&)>& walk) {
    for (const Corpus& corpus : corpora_) {
      std::cerr << row << ' ' << corpus.name << '\n';
      const auto libraries = Taking(corpus.name, accept, withOwnStore);
      const int batch = BatchOf(corpus.text.size());
      std::vector<std::vector<std::vector<double>>> samples;
      Interleave(libraries, options_.repetitions,
                 [&](PeerLibrary& library, std::vector<double>& figures) {
                   double seconds = 0;
                   for (int i = 0; i < batch; ++i) {
                     library.BeforeParse(corpus.text);
                     const auto start = Clock::now();
                     library.Parse(corpus.text);
                     const std::uint64_t count = walk(library);
                     library.Drop();
                     seconds += Seconds(start);
                     // Using the count keeps the compiler from dropping a walk whose result nobody
                     // needs; main prints a value made from the sum.
                     sink_ += count;
                   }
                   figures = {seconds / batch};
                 },
                 samples);
      for (std::size_t i = 0; i < libraries.size(); ++i) {
        if (!samples[i].empty()) RecordSamples(row, *libraries[i], corpus.name, samples[i][0]);
      }
    }
  }

  // A library's first write of a freshly parsed tree, so that any work a
  // first write does (ours copies texts) is in the figure. write makes the
  // write to the string.
  void MeasureWrites(const std::string& row, const std::function<bool(PeerLibrary&)>& accept,
                     const std::function<std::uint64_t(PeerLibrary&, std::string&)>& write) {
    for (const Corpus& corpus : corpora_) {
      std::cerr << row << ' ' << corpus.name << '\n';
      const auto libraries = Taking(
          corpus.name, [&accept](PeerLibrary& l) { return l.CanWrite() && accept(l); }, false);
      const int batch = BatchOf(corpus.text.size());
      std::vector<std::uint64_t> sizes(libraries.size(), 0);
      std::vector<std::vector<std::vector<double>>> samples;
      Interleave(libraries, options_.repetitions,
                 [&](PeerLibrary& library, std::vector<double>& figures) {
                   double seconds = 0;
                   for (int i = 0; i < batch; ++i) {
                     // Parsed again for every write, outside the clock. A second write of the same
                     // tree would miss the work that the first one does.
                     library.Parse(corpus.text);
                     // A new string each time, so that the cost of growing it is part of every
                     // figure and no run profits from the room of the one before.
                     std::string out;
                     const auto start = Clock::now();
                     const std::uint64_t written = write(library, out);
                     seconds += Seconds(start);
                     // Interleave hands over the library but not its position, which is found
                     // again by its address.
                     const std::size_t index = static_cast<std::size_t>(
                         std::find(libraries.begin(), libraries.end(), &library) - libraries.begin());
                     sizes[index] = written;
                     library.Drop();
                   }
                   figures = {seconds / batch};
                 },
                 samples);
      std::string note = row + " " + corpus.name + ": bytes written:";
      for (std::size_t i = 0; i < libraries.size(); ++i) {
        if (!samples[i].empty()) RecordSamples(row, *libraries[i], corpus.name, samples[i][0]);
        note += std::string(" ") + libraries[i]->Name() + " " + std::to_string(sizes[i]);
      }
      if (row == "write" && (corpus.name == "ordinary" || corpus.name == "config")) table_.AddNote(note);
    }
  }

  void MeasureSavesTo(const std::string& row, const std::string& directory) {
    // One document and one save per run, without a batch.
    const Corpus& corpus = corpora_[0];  // ordinary
    const auto libraries = Taking(corpus.name, [](PeerLibrary& l) { return l.CanSave(); }, false);
    std::vector<std::vector<std::vector<double>>> samples;
    bool failed = false;
    Interleave(libraries, options_.repetitions,
               [&](PeerLibrary& library, std::vector<double>& figures) {
                 // One file per library, which its next run writes again.
                 const std::string path = directory + "/saved-" + library.Name() + ".xml";
                 library.Parse(corpus.text);
                 const auto start = Clock::now();
                 // SaveFile stands on the right of |=, which always evaluates it; a short-circuit
                 // form would stop saving after the first failure. The flag covers all libraries
                 // and rounds, so the note names the directory and no library.
                 failed |= !library.SaveFile(path);
                 figures = {Seconds(start)};
                 library.Drop();
               },
               samples);
    if (failed) table_.AddNote(row + ": a save failed in " + directory);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
      if (!samples[i].empty()) RecordSamples(row, *libraries[i], corpus.name, samples[i][0]);
    }
  }

  void MeasureSaves() {
    std::cerr << "save\n";
    MeasureSavesTo("save-tmpfs", options_.workDir);
    MeasureSavesTo("save-disk", options_.diskDir);
    table_.AddNote("save-tmpfs in " + options_.workDir + ", save-disk in " + options_.diskDir);
  }

  void MeasureSearches() {
    for (const Corpus& corpus : corpora_) {
      if (corpus.name != "ordinary" && corpus.name != "attributes") continue;
      std::cerr << "search " << corpus.name << '\n';
      const auto libraries = Taking(corpus.name, [](PeerLibrary& l) { return l.CanSearch(); }, false);
      std::vector<std::uint64_t> found(libraries.size(), 0);
      std::vector<std::vector<std::vector<double>>> samples;
      Interleave(libraries, options_.repetitions,
                 [&](PeerLibrary& library, std::vector<double>& figures) {
                   library.Parse(corpus.text);
                   // Parsing and freeing stay outside the clock here, unlike in the walk rows, so
                   // the figure is the search alone.
                   const auto start = Clock::now();
                   const std::uint64_t count = library.SearchItems();
                   figures = {Seconds(start)};
                   library.Drop();
                   found[static_cast<std::size_t>(std::find(libraries.begin(), libraries.end(), &library) -
                                                  libraries.begin())] = count;
                 },
                 samples);
      std::string note = "search " + corpus.name + ": items found:";
      for (std::size_t i = 0; i < libraries.size(); ++i) {
        if (!samples[i].empty()) RecordSamples("search", *libraries[i], corpus.name, samples[i][0]);
        note += std::string(" ") + libraries[i]->Name() + " " + std::to_string(found[i]);
      }
      table_.AddNote(note);
    }
  }

  // Every size and library in the same rounds, so that a change in the
  // machine's load between sizes cannot pass for a change in growth.
  void MeasureGrowth() {
    // One library on one size. The size is an index into growthTexts_ and growthCorpora_, which
    // are filled together and match by position.
    struct Job {
      PeerLibrary* library;
      std::size_t size;
      std::vector<double> seconds;
    };
    std::vector<Job> jobs;
    for (auto& library : libraries_) {
      const std::string name = library->Name();
      if (name != kOurs && name != "pugixml") continue;
      for (std::size_t i = 0; i < growthTexts_.size(); ++i) jobs.push_back({library.get(), i, {}});
    }
    if (jobs.empty()) return;
    std::cerr << "growth\n";
    for (int round = 0; round <= options_.repetitions; ++round) {
      for (std::size_t k = 0; k < jobs.size(); ++k) {
        // The rotation runs over libraries and sizes together: two libraries and four sizes make 8
        // jobs, and round 1 starts at job 1. The list no longer grows at this point, so the
        // reference stays valid.
        Job& job = jobs[(k + static_cast<std::size_t>(round)) % jobs.size()];
        const std::string& text = growthTexts_[job.size];
        job.library->BeforeParse(text);
        const auto start = Clock::now();
        job.library->Parse(text);
        job.library->Drop();
        if (round > 0) job.seconds.push_back(Seconds(start));
      }
    }
    for (const Job& job : jobs) RecordSamples("growth", *job.library, growthCorpora_[job.size], job.seconds);
  }

  // The order of program, library, path and mode is the one that voxprt_oneshot has to accept.
  bool SpawnOnce(const std::string& library, const std::string& path, const char* mode, double& seconds,
                 double& peak) {
    return launcher_.Run({options_.oneShot, library, path, mode}, seconds, peak);
  }

  void MeasureOneShots() {
    if (options_.oneShotRuns == 0) return;
    // Checked once up front, which gives one note in place of a failure for each library and
    // corpus.
    if (access(options_.oneShot.c_str(), X_OK) != 0) {
      table_.AddNote("one-shot: " + options_.oneShot + " not found, not measured");
      return;
    }
    for (const Corpus& corpus : corpora_) {
      for (const char* mode : {"load", "walk"}) {
        std::cerr << "one-shot " << mode << ' ' << corpus.name << '\n';
        const bool walk = std::strcmp(mode, "walk") == 0;
        // Loading is open to each usable library, walking just to those that can walk.
        const auto libraries = Taking(
            corpus.name, [walk](PeerLibrary& l) { return !walk || l.CanWalk(); }, false);
        std::vector<std::vector<std::vector<double>>> samples;
        std::vector<bool> failed(libraries.size(), false);
        Interleave(libraries, options_.oneShotRuns,
                   [&](PeerLibrary& library, std::vector<double>& figures) {
                     double seconds = 0, peak = 0;
                     const std::size_t index = static_cast<std::size_t>(
                         std::find(libraries.begin(), libraries.end(), &library) - libraries.begin());
                     // One failure in any round, the warm-up included, leaves the library out of
                     // this mode and corpus.
                     if (!SpawnOnce(library.Name(), corpus.path, mode, seconds, peak)) failed[index] = true;
                     figures = {seconds, peak};
                   },
                   samples);
        const std::string row = std::string("oneshot-") + mode;
        for (std::size_t i = 0; i < libraries.size(); ++i) {
          if (failed[i]) {
            table_.AddNote(row + " " + corpus.name + ": " + libraries[i]->Name() + " failed, left out");
            continue;
          }
          // Both figures, the time and the peak, are read below, so a list with fewer than two
          // must be skipped.
          if (samples[i].size() < 2) continue;
          RecordSamples(row, *libraries[i], corpus.name, samples[i][0]);
          RecordSamples(row + "-peak", *libraries[i], corpus.name, samples[i][1]);
        }
      }
    }
  }

  Options options_;
  Launcher& launcher_;
  CompareTable table_;
  std::vector<Corpus> corpora_;
  std::vector<std::string> growthCorpora_;
  std::vector<std::string> growthTexts_;
  // Owns the libraries. usable_ and the lists from Taking hold plain pointers to them, so nothing
  // may be removed here once CheckCounts has run.
  std::vector<std::unique_ptr<PeerLibrary>> libraries_;
  std::vector<std::pair<const PeerLibrary*, std::string>> usable_;
  std::uint64_t sink_ = 0;  // checksums, printed so that no walk is optimised away
  std::ostringstream log_;  // every run's figure (seconds, or bytes for peaks)

 public:
  std::uint64_t Sink() const { return sink_; }
  std::string Log() const { return log_.str(); }
};

// The table is printed before any file is opened, so the figures show up even without a results
// directory.
void WriteResults(const Options& options, const Comparison& comparison, CompareTable& table) {
  table.Print(std::cout);
  if (options.resultsDir.empty()) return;
  mkdir(options.resultsDir.c_str(), 0755);
  std::ofstream text(options.resultsDir + "/compare.txt");
  table.Print(text);
  std::ofstream log(options.resultsDir + "/compare.log");
  log << "row\tlibrary\tcorpus\tevery run (seconds; bytes for peaks)\n" << comparison.Log();
  std::ofstream data(options.resultsDir + "/compare.tsv");
  table.WriteData(data);
  // The chart: the generated corpora, the configuration-shaped one and the
  // repeated real file (the iso-codes files are small and in the table).
  std::vector<std::string> chart;
  for (const Corpus& corpus : comparison.Corpora()) {
    if (corpus.name.rfind("iso_", 0) != 0) chart.push_back(corpus.name);
  }
  // Fixes the order of the libraries in the chart data. The names must equal those that the
  // libraries report, since the figures are looked up by them.
  const std::vector<std::string> libraries = {"voxprt",   "voxprt-own-store", "pugixml", "pugixml-minimal",
                                              "rapidxml", "tinyxml2",         "libxml2", "expat",
                                              "memcpy",   "memchr"};
  for (const char* row : {"read", "walk", "write"}) {
    std::ofstream matrix(options.resultsDir + "/" + row + ".dat");
    table.WriteMatrix(matrix, row, chart, libraries);
  }
  // One-shot loads as MB/s of file bytes over the process's wall time.
  std::ofstream oneShot(options.resultsDir + "/oneshot.dat");
  // A second table does the conversion: the same seconds go into a row of the throughput kind. The
  // corpora are declared again because their sizes are needed to turn a time into a rate.
  CompareTable throughput;
  for (const Corpus& corpus : comparison.Corpora()) throughput.DeclareCorpus(corpus.name, corpus.text.size());
  throughput.DeclareRow("oneshot-load", RowUnit::kThroughput, "");
  for (const std::string& corpus : table.CorporaOf("oneshot-load")) {
    for (const std::string& library : libraries) {
      const double seconds = table.Median("oneshot-load", library, corpus);
      // Carries over positive medians alone. The value is given as both median and best, as this
      // table serves just the matrix.
      if (seconds > 0) throughput.Record("oneshot-load", library, corpus, seconds, seconds);
    }
  }
  throughput.WriteMatrix(oneShot, "oneshot-load", chart, libraries);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is allocated: the launcher's own resident size is the
  // floor of every one-shot peak.
  Launcher launcher;
  if (!launcher.Start()) {
    std::cerr << "cannot start the launcher process\n";
    return 1;
  }
  // The warm regime for every library alike: freed memory stays in the heap
  // (no mmap for large blocks, so no munmap on free; no trimming).
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  const Options options = ParseOptions(argc, argv);
  Comparison comparison(options, launcher);
  comparison.Run();
  CompareTable& table = comparison.Table();
  table.AddNote("warm rows: glibc M_MMAP_MAX=0 and M_TRIM_THRESHOLD=-1 for the whole process; " +
                std::to_string(options.repetitions) + " timed runs per figure after one untimed, libraries "
                "interleaved; small corpora parsed " + std::to_string(static_cast<int>(options.sampleMegabytes)) +
                " MiB' worth per run");
  table.AddNote("voxprt in the warm rows gives its record store back (VoxReleaseRecordCache) before each run; "
                "voxprt-own-store keeps it filled (a separate row, not the headline); every row links the shared "
                "library, as a host does");
  table.AddNote("one-shot rows: " + std::to_string(options.oneShotRuns) +
                " processes per figure (after one untimed), default glibc settings, timed from spawn to exit");
  // Printing a value that depends on the walks makes their results needed. The last three digits
  // are enough for that.
  table.AddNote("checksum " + std::to_string(comparison.Sink() % 1000));
  WriteResults(options, comparison, table);
  return 0;
}
