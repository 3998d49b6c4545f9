// voxprt-xml's input and output: messages, input checks, and the two ways of writing a result.
#include "ToolIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace voxtool {
namespace {

// The same bytes SaveToFile puts first, so standard output and -o files are identical.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Sends the writer's bytes to standard output; stdio keeps the error state for FinishOutput.
class StandardOutput : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    if (length <= 0) return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), stdout));
  }
};

std::string ParentDirectory(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why a save to path failed, as far as the file system tells.
std::string WhyNotWritable(const std::string& path, int savedErrno) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "is a directory";
  if (stat(ParentDirectory(path).c_str(), &info) != 0) return "no such directory";
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (savedErrno != 0) return std::strerror(savedErrno);
  return "write failed";
}

}  // namespace

void ReportProblem(const std::string& subject, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "voxprt-xml: %s: %s\n", subject.c_str(), reason.c_str());
}

int ReportUsage(const std::string& command, const std::string& problem) {
  const std::string help = command.empty() ? "voxprt-xml --help" : "voxprt-xml " + command + " --help";
  const std::string who = command.empty() ? "voxprt-xml" : "voxprt-xml " + command;
  std::fprintf(stderr, "%s: %s (see '%s')\n", who.c_str(), problem.c_str(), help.c_str());
  return kExitUsage;
}

bool LoadDocument(const char* path, VoxPrtXMLNode& node) {
  struct stat info;
  if (stat(path, &info) != 0) {
    const int error = errno;
    ReportProblem(path, error == ENOENT || error == ENOTDIR
                            ? "no such file"
                            : std::string("cannot be read (") + std::strerror(error) + ")");
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    ReportProblem(path, "is a directory");
    return false;
  }
  // The reader says only "no element"; opening first tells an unreadable file apart.
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    ReportProblem(path, std::string("cannot be read (") + std::strerror(errno) + ")");
    return false;
  }
  close(fd);
  VoxPrtXMLParser parser;
  node = parser.LoadFromFile(path);
  if (node.IsNull()) {
    ReportProblem(path, "yields no element");
    return false;
  }
  return true;
}

int WriteDocument(const VoxPrtXMLNode& node, const std::string& outPath) {
  if (outPath.empty()) {
    std::fputs(kDeclaration, stdout);
    PrintElement(node);
    return FinishOutput();
  }
  errno = 0;
  if (node.SaveToFile(outPath.c_str()) != 0) {
    ReportProblem(outPath, "cannot write output (" + WhyNotWritable(outPath, errno) + ")");
    return kExitUnusable;
  }
  return kExitOk;
}

void PrintElement(const VoxPrtXMLNode& node) {
  StandardOutput out;
  node.Stream(out);
}

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
}

int FinishOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    ReportProblem("standard output", std::string("cannot write output (") +
                                         (error ? std::strerror(error) : "write failed") + ")");
    return kExitUnusable;
  }
  return kExitOk;
}

}  // namespace voxtool
