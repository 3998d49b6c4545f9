// voxprt-xml transform, format and search: load documents, run the library on them, write results.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "ToolIO.h"
#include "VoxPrtXML.h"

namespace voxtool {
namespace {

// Implements three commands that share one pattern: answer a help request, parse the arguments,
// load the input, run the library and write the result. Transform and format share an argument
// parser and an optional check that runs before anything is loaded. Transform also reduces its
// result to a single element where nothing is lost by it, or describes why it stopped. Search
// translates its options into a flat list of words, alternating codes and strings as each step
// needs, and prints each match.
constexpr char kTransformHelp[] =
    "Usage: voxprt-xml transform DOC STYLESHEET [-o OUT] [--check]\n"
    "\n"
    "Applies the stylesheet STYLESHEET to the document DOC and writes the result as XML,\n"
    "with the declaration, to OUT or to standard output. When the stylesheet produces one\n"
    "element at the top level (with nothing but blanks around it and no attribute), that\n"
    "element is the result; otherwise the whole \"xsl:ROOTO\" result element is written.\n"
    "OUT is replaced only when the new file is complete.\n"
    "  --check   write nothing when DOC or STYLESHEET departs from well-formed XML;\n"
    "            print the departures as 'voxprt-xml check' does, on standard error\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be used or the transform stopped (recursion\n"
    "without end, out of memory), 2 wrong command line.\n";

constexpr char kFormatHelp[] =
    "Usage: voxprt-xml format IN [-o OUT] [--check]\n"
    "\n"
    "Loads IN and writes it again, with the declaration, to OUT or to standard output.\n"
    "OUT may be IN; it is replaced only when the new file is complete.\n"
    "  --check   write nothing when IN departs from well-formed XML; print the\n"
    "            departures as 'voxprt-xml check' does, on standard error\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be used, 2 wrong command line.\n";

constexpr char kSearchHelp[] =
    "Usage: voxprt-xml search IN [STEP]...\n"
    "\n"
    "Runs a search program over the root element of IN and prints each result element\n"
    "as XML. The steps, in the order given, form the program; each runs the rest of it:\n"
    "  --subtree               at the element, then at every descendant in document order\n"
    "  --children              at each child of the element, in order\n"
    "  --tag T                 only when the element's tag is exactly T\n"
    "  --attr NAME             only when the element has the attribute NAME\n"
    "  --attr-value NAME VALUE only when its first attribute NAME is exactly VALUE\n"
    "With no step the root element itself is the one result.\n"
    "Example: voxprt-xml search catalog.xml --subtree --tag item --attr-value id T-100\n"
    "\n"
    "Exit status: 0 done (also with no result), 1 IN cannot be used, 2 wrong command line.\n";

// The positional arguments, the "-o OUT" and the "--check" of transform and format.
struct FileArguments {
  std::vector<const char*> files;
  std::string output;
  bool check = false;
};

// Parses args into parsed; on a usage error reports it for command and returns false.
bool ParseFileArguments(const char* command, int argc, char** argv, FileArguments& parsed) {
  bool optionsEnded = false;
  bool haveOutput = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && std::strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) {
        ReportUsage(command, "-o needs a file name");
        return false;
      }
      if (haveOutput) {
        ReportUsage(command, "-o given twice");
        return false;
      }
      haveOutput = true;
      parsed.output = argv[++i];
      // An empty output is also what remains when -o is absent, so an explicit empty name is
      // refused instead of being confused with that case.
      if (parsed.output.empty()) {
        ReportUsage(command, "-o needs a file name");
        return false;
      }
    } else if (!optionsEnded && std::strcmp(arg, "--check") == 0) {
      parsed.check = true;
    } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      // Needs a character after the dash, so a lone "-" falls through to the positional arguments,
      // as does anything after "--".
      ReportUsage(command, std::string("unknown option '") + arg + "'");
      return false;
    } else {
      parsed.files.push_back(arg);
    }
  }
  return true;
}

// Counts every byte up to and including the space as blank, control characters too, and treats
// null like an empty text. The unsigned comparison keeps bytes from 0x80 up, such as UTF-8
// sequences, from passing as blank.
bool IsBlank(const char* text) {
  for (; text && *text; ++text) {
    if (static_cast<unsigned char>(*text) > ' ') return false;
  }
  return true;
}

// --check: true when any input departs from well-formed XML (each file's departures printed).
bool RefusesToWrite(const std::vector<const char*>& files) {
  bool refuse = false;
  // The call comes before the "or", so a second file is still checked and its departures printed
  // when the first already refused.
  for (const char* path : files) refuse = RefuseOnDepartures(path) || refuse;
  return refuse;
}

// The element the stylesheet produced at the top level when it is the whole output; otherwise
// the result root itself, so nothing is lost.
VoxPrtXMLNode ResultDocument(const VoxPrtXMLNode& root) {
  // An attribute or visible text on the result root would vanish if only its child were written,
  // so either one keeps the root.
  if (root.GetFirstAttr() || !IsBlank(root.GetFirstContent())) return root;
  void* cursor = root.GetFirstNode();
  if (!cursor) return root;
  // Must be read before GetNextNode, which moves the cursor off this child.
  const bool blankTail = IsBlank(root.GetNodeContent(cursor));
  VoxPrtXMLNode only = root.GetNextNode(cursor);
  // A cursor that is still set after one step means a second child exists. One child with a blank
  // tail is returned alone; two children, or one followed by visible text, give back the root.
  if (cursor || !blankTail) return root;
  return only;
}

// A search program of at most this many words; more options are a usage error.
constexpr std::size_t kMaxProgramWords = 96;
using ProgramWords = std::array<const char*, kMaxProgramWords>;

// Stores a step code in a pointer-sized word, so codes and strings can share one array. The result
// is a number in disguise and must not be dereferenced.
const char* CodeWord(int code) { return reinterpret_cast<const char*>(static_cast<std::intptr_t>(code)); }

// Set takes its words as arguments; the unused tail of the array is null, where the program ends.
template <std::size_t... Index>
void SetProgram(VoxPrtXMLSearch& search, int firstCode, const ProgramWords& words,
                std::index_sequence<Index...>) {
  // Word 0 is left out of the expansion because firstCode already carries it. With 96 words the
  // indices run from 0 to 94 and pass words 1 to 95.
  search.Set(firstCode, words[Index + 1]...);
}

// Bytes of a tag or pattern as they can stand in a one-line message.
std::string Printable(const char* text) {
  std::string out;
  for (; *text; ++text) {
    // Without the unsigned conversion, bytes from 0x80 up could be negative where char is signed,
    // and would then be escaped as control characters.
    const auto byte = static_cast<unsigned char>(*text);
    if (byte < ' ' || byte == 0x7f) {
      // An escape takes four characters and a null: a newline becomes \x0a.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Why and where a transform stopped, in one line.
std::string DescribeStop(const VoxPrtXMLTransformStop& stop) {
  std::string why;
  // Every reason without a case of its own is reported as lack of memory, so a new enumerator
  // needs its own case here.
  switch (stop.reason) {
    case VoxPrtXMLTransformStop::kCycle: why = "recursion without end"; break;
    case VoxPrtXMLTransformStop::kTextTooLong: why = "an output text too long"; break;
    case VoxPrtXMLTransformStop::kListenerFailed: why = "a listener failed"; break;
    default: why = "out of memory"; break;
  }
  // The match text is used only when hasMatch is set, and below, the tag only when depth is not 0.
  std::string where = stop.hasMatch ? "template match=\"" + Printable(stop.match) + "\"" : "the stylesheet root";
  std::string element = stop.depth == 0 ? "the document level"
                                        : "element <" + Printable(stop.tag) + "> at depth " +
                                              std::to_string(stop.depth);
  return "transform stopped (" + why + ") in " + where + " applied to " + element + "; no output written";
}

}  // namespace

int RunTransform(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kTransformHelp, stdout);
    return FinishOutput();
  }
  FileArguments args;
  if (!ParseFileArguments("transform", argc, argv, args)) return kExitUsage;
  if (args.files.size() != 2) return ReportUsage("transform", "expected DOC and STYLESHEET");
  // Comes before loading, so a refused input ends the command with no output touched.
  if (args.check && RefusesToWrite(args.files)) return kExitUnusable;
  VoxPrtXMLNode document;
  VoxPrtXMLNode stylesheet;
  // A document that fails to load ends the command before the stylesheet is tried.
  if (!LoadDocument(args.files[0], document) || !LoadDocument(args.files[1], stylesheet)) {
    return kExitUnusable;
  }
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  VoxPrtXMLTransformStop stop;
  if (parser.XSLTransform(document, stylesheet, result, &stop) != 0) {
    // A partial result is no result: nothing is written, an existing OUT stays as it was.
    ReportProblem(args.files[1], DescribeStop(stop));
    return kExitUnusable;
  }
  return WriteDocument(ResultDocument(result), args.output);
}

int RunFormat(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kFormatHelp, stdout);
    return FinishOutput();
  }
  FileArguments args;
  if (!ParseFileArguments("format", argc, argv, args)) return kExitUsage;
  if (args.files.size() != 1) return ReportUsage("format", "expected one input file");
  if (args.check && RefusesToWrite(args.files)) return kExitUnusable;
  VoxPrtXMLNode document;
  if (!LoadDocument(args.files[0], document)) return kExitUnusable;
  return WriteDocument(document, args.output);
}

int RunSearch(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kSearchHelp, stdout);
    return FinishOutput();
  }
  std::vector<const char*> files;
  std::vector<const char*> program;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    // The copy allows comparison with ==, but it dies with each pass of the loop. The lists
    // therefore keep the argv pointers, which stay valid until the search has run.
    const std::string arg = argv[i];
    // Arguments left after this one: with argc 3 and i 1 it is 1, enough for --tag but too few for
    // --attr-value.
    const int remaining = argc - i - 1;
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(argv[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--subtree") {
      program.push_back(CodeWord(VoxPrtXMLSearchSubtree));
    } else if (arg == "--children") {
      program.push_back(CodeWord(VoxPrtXMLSearchChildren));
    } else if (arg == "--tag" || arg == "--attr") {
      if (remaining < 1) return ReportUsage("search", arg + " needs a value");
      program.push_back(CodeWord(arg == "--tag" ? VoxPrtXMLSearchTag : VoxPrtXMLSearchAttr));
      program.push_back(argv[++i]);
    } else if (arg == "--attr-value") {
      if (remaining < 2) return ReportUsage("search", "--attr-value needs NAME and VALUE");
      program.push_back(CodeWord(VoxPrtXMLSearchAttrValue));
      // NAME goes in before VALUE, the order in which the step takes them. Both are taken as they
      // stand, even when they begin with a dash.
      program.push_back(argv[++i]);
      program.push_back(argv[++i]);
    } else {
      return ReportUsage("search", "unknown option '" + arg + "'");
    }
  }
  if (files.size() != 1) return ReportUsage("search", "expected one input file");
  // Refusing a full array leaves room for at least one null: 95 words fit, and the last slot then
  // ends the program.
  if (program.size() >= kMaxProgramWords) return ReportUsage("search", "too many steps");

  VoxPrtXMLNode document;
  if (!LoadDocument(files[0], document)) return kExitUnusable;
  // The braces set every word to null, which supplies the end of the program after the copied
  // words.
  ProgramWords words{};
  for (std::size_t i = 0; i < program.size(); ++i) words[i] = program[i];
  VoxPrtXMLSearch search;
  // Set takes its first code as an int, so the first word is turned back from its pointer form.
  // For "--subtree --tag item" that is the subtree code, while the tag code and "item" follow as
  // words 1 and 2. An empty program starts with the end code.
  const int firstCode = program.empty() ? VoxPrtXMLSearchEnd
                                        : static_cast<int>(reinterpret_cast<std::intptr_t>(program.front()));
  SetProgram(search, firstCode, words, std::make_index_sequence<kMaxProgramWords - 1>());
  void* cursor = search.Start(document);
  while (cursor) PrintElement(search.Next(cursor));
  return FinishOutput();
}

}  // namespace voxtool
