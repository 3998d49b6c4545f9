// voxprt-xml's input and output: messages, input checks, reading documents whole, and the two
// ways of writing a result.
#include "ToolIO.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace voxtool {
namespace {

// The same bytes SaveToFile puts first, so standard output and -o files are identical.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Put before a document that has no declaration, so that the reader takes its outermost element
// as the result: the reader's rule gives the first child of the first top-level tag.
constexpr char kReadWholePrefix[] = "<?xml version=\"1.0\"?>";
constexpr std::size_t kReadWholePrefixLength = sizeof kReadWholePrefix - 1;

// Enough of a file to see its first tag nearly always; more is read only when it is not there.
constexpr std::size_t kPrefixBytes = 64 * 1024;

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

// ---- reading ----

// Appends what is left of descriptor to text; false on a read error (errno set).
bool ReadRest(int descriptor, std::string& text, std::size_t most) {
  char buffer[64 * 1024];
  std::size_t taken = 0;
  while (taken < most) {
    const std::size_t want = most - taken < sizeof buffer ? most - taken : sizeof buffer;
    const ssize_t got = read(descriptor, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    try {
      text.append(buffer, static_cast<std::size_t>(got));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
    taken += static_cast<std::size_t>(got);
  }
  return true;
}

// The longest text the library reads (2 GiB less 16 bytes); a device that never ends (/dev/zero)
// stops there.
constexpr std::size_t kMostInputBytes = 0x7ffffff0;

// Inputs that can be read only once (standard input, pipes, terminals, devices), read whole at
// their first use and kept for the next (a check before the load), by path ("-" for standard
// input).
std::map<std::string, std::string> readOnce;

// Opens path for reading after the checks that tell why it cannot be read; -1 when it cannot
// (reported).
int OpenInput(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) {
    const int error = errno;
    ReportProblem(path, error == ENOENT || error == ENOTDIR
                            ? "no such file"
                            : std::string("cannot be read (") + std::strerror(error) + ")");
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    ReportProblem(path, "is a directory");
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) ReportProblem(path, std::string("cannot be read (") + std::strerror(errno) + ")");
  return fd;
}

// What the reader makes of the first top-level tag of a text.
enum class Opening {
  kDeclaration,  // a processing instruction ("<?xml ...?>" mostly): the result is the root
  kElement,      // an element: the result would be its first child
  kNothing,      // no top-level tag at all
  kUnknown,      // the bytes seen end before the first tag is known
};

// The reader's reading of the top level up to its first tag, from its own rules: text, end tags
// that close nothing, closed comments, CDATA sections and the first document type are passed
// over, other "<!" tags are dropped, and the first "<?" or "<" name is that tag. complete: the
// bytes are the whole text (else running out of them gives kUnknown).
Opening FirstTopLevelTag(const char* text, std::size_t n, bool complete) {
  const Opening ran = complete ? Opening::kNothing : Opening::kUnknown;
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', n));
  if (nul) {
    n = static_cast<std::size_t>(nul - text);
    complete = true;
  }
  // Just past the first ">" from from whose k bytes before it are before; 0 when none. Where a
  // search found none, none lies further on either (as in the reader), so that a text of many
  // unclosed openers is still read in one pass.
  std::size_t missingFrom[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};  // "--", "]]", "?"
  auto closer = [&](std::size_t from, const char* before, std::size_t k) -> std::size_t {
    std::size_t& missing = missingFrom[before[0] == '-' ? 0 : before[0] == ']' ? 1 : 2];
    if (from >= missing) return 0;
    for (std::size_t p = from + k; p < n; ++p) {
      if (text[p] == '>' && std::memcmp(text + p - k, before, k) == 0) return p + 1;
    }
    missing = from;
    return 0;
  };
  // Just past a dropped "!" tag at a: its name, then the first ">" outside quotes; 0 when none.
  auto tagEnd = [&](std::size_t a) -> std::size_t {
    std::size_t i = a + 1;
    while (i<n&& static_cast<unsigned char>(text[i])> ' ' && text[i] != '>' && text[i] != '/') ++i;
    while (i < n && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'') {
        const void* closing = std::memchr(text + i + 1, text[i], n - i - 1);
        if (!closing) return 0;
        i = static_cast<std::size_t>(static_cast<const char*>(closing) - text);
      }
      ++i;
    }
    return i < n ? i + 1 : 0;
  };
  bool documentTypeRead = false;
  std::size_t i = 0;
  for (;;) {
    const void* found = i < n ? std::memchr(text + i, '<', n - i) : nullptr;
    if (!found) return ran;
    const std::size_t a = static_cast<std::size_t>(static_cast<const char*>(found) - text);
    if (a + 1 >= n) return complete ? Opening::kElement : Opening::kUnknown;
    const char next = text[a + 1];
    if (next == '?') return Opening::kDeclaration;
    if (next == '/') {
      // An end tag of the pseudo-root ends the whole text; any other closes nothing.
      if (n - a >= 5 && std::memcmp(text + a + 2, "XML", 3) == 0) return Opening::kNothing;
      if (!complete && n - a < 5) return Opening::kUnknown;
      i = a + 1;
      continue;
    }
    if (next != '!') return Opening::kElement;
    std::size_t end = 0;
    if (n - a >= 4 && std::memcmp(text + a, "<!--", 4) == 0) {
      end = closer(a + 4, "--", 2);
    } else if (n - a >= 9 && std::memcmp(text + a, "<![CDATA[", 9) == 0) {
      end = closer(a + 9, "]]", 2);
    } else if (!documentTypeRead && n - a >= 9 && std::memcmp(text + a, "<!DOCTYPE", 9) == 0) {
      documentTypeRead = true;
      bool subset = false;
      for (std::size_t k = a + 9; k < n && end == 0; ++k) {
        const char byte = text[k];
        if (byte == '"' || byte == '\'') {
          const void* closing = std::memchr(text + k + 1, byte, n - k - 1);
          if (!closing) break;
          k = static_cast<std::size_t>(static_cast<const char*>(closing) - text);
        } else if (byte == '[') {
          subset = true;
        } else if (byte == ']') {
          subset = false;
        } else if (byte == '>' && !subset) {
          end = k + 1;
        } else if (byte == '<' && subset && k + 1 < n && text[k + 1] == '?') {
          const std::size_t after = closer(k + 2, "?", 1);
          if (after == 0) break;
          k = after - 1;
        } else if (byte == '<' && subset && n - k >= 4 && std::memcmp(text + k, "<!--", 4) == 0) {
          const std::size_t after = closer(k + 4, "--", 2);
          if (after == 0) break;
          k = after - 1;
        }
      }
    } else if (!complete && n - a < 9) {
      return Opening::kUnknown;
    }
    // What does not close is read as a "!" tag and dropped, as any other "<!" tag.
    if (end == 0 && !complete) return Opening::kUnknown;
    if (end == 0) end = tagEnd(a);
    if (end == 0) return Opening::kNothing;  // the text ends inside that tag
    i = end;
  }
}

// Builds the tree of text (which begins with room for kReadWholePrefix, then the document), read
// whole when it has no declaration.
VoxPrtXMLNode BuildDocument(std::string& text, const char* path) {
  const char* document = text.c_str() + kReadWholePrefixLength;
  const std::size_t length = text.size() - kReadWholePrefixLength;
  VoxPrtXMLParser parser;
  if (FirstTopLevelTag(document, length, true) != Opening::kElement) return parser.BuildFromBuffer(document);
  std::memcpy(&text[0], kReadWholePrefix, kReadWholePrefixLength);
  VoxPrtXMLNode node = parser.BuildFromBuffer(text.c_str());
  if (!node.IsNull()) {
    const char* tag = node.GetTag();
    ReportProblem(Shown(path),
                  std::string("no XML declaration; read whole, as if it had one: the root is <") +
                      (tag ? tag : "") + ">, not its first child");
  }
  return node;
}

// ---- interrupts ----

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// An interrupt that arrived while a rewrite in place was under way: the tool ends by it once
// the save is complete. Written by the handler only.
volatile sig_atomic_t deferredInterrupt = 0;

// Runs while a file is saved. The library's private copies of saves that have not touched
// their target go, and the tool ends by the signal (it is blocked inside the handler, so the
// default action runs as the handler returns); a target being rewritten in place is left to
// complete, since its copy is then the one whole text.
extern "C" void OnInterruptDuringSave(int signal) {
  if (VoxPrtXMLNode::RemoveSaveTemporaries() != 0) {
    deferredInterrupt = signal;
    return;
  }
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

// Ends the process by signal, as the interrupt would have without the handler.
[[noreturn]] void EndBy(int signal) {
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  std::fflush(stderr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal's default action ends the process
}

// Installs OnInterruptDuringSave for the scope of one save; signals the caller ignores stay
// ignored.
class InterruptGuard {
 public:
  InterruptGuard() {
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = OnInterruptDuringSave;
    sigfillset(&handler.sa_mask);  // one handler at a time
    for (std::size_t i = 0; i < kCount; ++i) {
      sigaction(kInterruptSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kInterruptSignals[i], &handler, nullptr);
    }
  }
  ~InterruptGuard() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kInterruptSignals[i], &saved_[i], nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr std::size_t kCount = sizeof kInterruptSignals / sizeof kInterruptSignals[0];
  struct sigaction saved_[kCount];
};

}  // namespace

bool IsStandardStream(const char* path) { return path && std::strcmp(path, "-") == 0; }

std::string Shown(const char* path) { return IsStandardStream(path) ? "<stdin>" : path; }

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

bool IsReadOnce(const char* path) {
  if (IsStandardStream(path)) return true;
  struct stat info;
  return stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool ReadInputText(const char* path, std::string& text) {
  if (IsReadOnce(path)) {
    auto kept = readOnce.find(path);
    if (kept == readOnce.end()) {
      const int fd = IsStandardStream(path) ? STDIN_FILENO : OpenInput(path);
      if (fd < 0) return false;
      std::string bytes;
      const bool read = ReadRest(fd, bytes, kMostInputBytes + 1);
      const int error = errno;
      if (fd != STDIN_FILENO) close(fd);
      if (!read || bytes.size() > kMostInputBytes) {
        ReportProblem(Shown(path),
                      std::string("cannot be read (") + (read ? "too large" : std::strerror(error)) + ")");
        return false;
      }
      kept = readOnce.emplace(path, std::move(bytes)).first;
    }
    text = kept->second;
    return true;
  }
  const int fd = OpenInput(path);
  if (fd < 0) return false;
  text.clear();
  const bool read = ReadRest(fd, text, static_cast<std::size_t>(-1));
  const int error = errno;
  close(fd);
  if (!read) ReportProblem(path, std::string("cannot be read (") + std::strerror(error) + ")");
  return read;
}

int CheckInput(VoxPrtXMLChecker& checker, const char* path, int most) {
  if (!IsReadOnce(path)) return checker.CheckFile(path, most);
  std::string text;
  if (!ReadInputText(path, text)) return -1;
  return checker.CheckBytes(text.data(), text.size(), most);
}

bool LoadDocument(const char* path, VoxPrtXMLNode& node) {
  // Room for the prefix of a whole reading in front, so the text is never copied for it.
  std::string text(kReadWholePrefixLength, ' ');
  if (IsReadOnce(path)) {
    std::string bytes;
    if (!ReadInputText(path, bytes)) return false;
    text += bytes;
  } else {
    const int fd = OpenInput(path);
    if (fd < 0) return false;
    const bool read = ReadRest(fd, text, kPrefixBytes);
    bool whole = false;
    if (read && text.size() - kReadWholePrefixLength < kPrefixBytes) {
      whole = true;
    }
    const Opening opening = read ? FirstTopLevelTag(text.c_str() + kReadWholePrefixLength,
                                                    text.size() - kReadWholePrefixLength, whole)
                                 : Opening::kUnknown;
    if (read && (opening == Opening::kDeclaration || opening == Opening::kNothing)) {
      // The common case: the library reads the file itself, with no copy here.
      close(fd);
      VoxPrtXMLParser parser;
      node = parser.LoadFromFile(path);
      if (node.IsNull()) ReportProblem(path, "yields no element");
      return !node.IsNull();
    }
    const bool rest = read && ReadRest(fd, text, static_cast<std::size_t>(-1));
    const int error = errno;
    close(fd);
    if (!rest) {
      ReportProblem(path, std::string("cannot be read (") + std::strerror(error) + ")");
      return false;
    }
  }
  node = BuildDocument(text, path);
  if (node.IsNull()) ReportProblem(Shown(path), "yields no element");
  return !node.IsNull();
}

bool SameFile(const char* input, const std::string& output) {
  if (output.empty() || output == "-") return false;
  struct stat in;
  struct stat out;
  // Standard input may be the output file itself ("format - -o F < F"): a rewrite in place too.
  const int found = IsStandardStream(input) ? fstat(STDIN_FILENO, &in) : stat(input, &in);
  return found == 0 && stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

int WriteDocument(const VoxPrtXMLNode& node, const std::string& outPath) {
  if (outPath.empty() || outPath == "-") {
    std::fputs(kDeclaration, stdout);
    PrintElement(node);
    return FinishOutput();
  }
  // An interrupt removes the library's temporaries before the tool ends, so nothing is left
  // beside the target and the target stays as it was.
  int saved;
  int error;
  {
    InterruptGuard guard;
    errno = 0;
    saved = node.SaveToFile(outPath.c_str());
    error = errno;
  }
  if (deferredInterrupt != 0) EndBy(deferredInterrupt);
  if (saved != 0) {
    ReportProblem(outPath, "cannot write output (" + WhyNotWritable(outPath, error) + ")");
    return kExitUnusable;
  }
  return kExitOk;
}

bool VisitElements(const VoxPrtXMLNode& root, const std::function<bool(const VoxPrtXMLNode&)>& visit) {
  if (!visit(root)) return false;
  std::vector<std::pair<VoxPrtXMLNode, void*>> open;
  open.emplace_back(root, root.GetFirstNode());
  while (!open.empty()) {
    auto& level = open.back();
    if (!level.second) {
      open.pop_back();
      continue;
    }
    VoxPrtXMLNode child = level.first.GetNextNode(level.second);
    if (!visit(child)) return false;
    void* first = child.GetFirstNode();
    if (first) open.emplace_back(child, first);
  }
  return true;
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
