// voxprt-xml transform, format and search: load documents, run the library on them, write results.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "ToolIO.h"
#include "VoxPrtXML.h"

namespace voxtool {
namespace {

// Runs three document commands that share one course: parse the arguments, load the inputs with
// LoadDocument, run the library on the tree, and write the result through WriteDocument or
// PrintElement. Transform and format collect their arguments in FileArguments and, where a refusal
// applies, call RefusesToWrite before loading, so a refused input leaves an existing output
// untouched. Transform then checks argument order and stylesheet language before it runs, and
// reduces the result with ResultDocument. Search instead turns its options into a flat list of
// codes and strings that SetProgram hands to the library in one call. Each command returns the
// exit status.
constexpr char kTransformHelp[] =
    "Usage: voxprt-xml transform DOC STYLESHEET [-o OUT] [--force] [--lenient] [--check]\n"
    "\n"
    "Applies the stylesheet STYLESHEET to the document DOC and writes the result as XML,\n"
    "with the declaration, to OUT or to standard output ('-' for DOC or STYLESHEET reads\n"
    "standard input, '-o -' writes standard output). When the stylesheet produces one\n"
    "element at the top level (with nothing but blanks around it and no attribute), that\n"
    "element is the result; otherwise the whole \"xsl:ROOTO\" result element is written.\n"
    "A document without an XML declaration is read whole: its outermost element is its root.\n"
    "\n"
    "The stylesheet language (see 'man voxprt-xml'): a root <xsl:stylesheet> (version and\n"
    "namespace declarations ignored) or a literal element; <xsl:template match=\"/\">, match=\"P\"\n"
    "(P a tag pattern, '*' any run of bytes), the first match in document order wins;\n"
    "<xsl:apply-templates select=\"P/P/...\"/> relative to the current element;\n"
    "<xsl:value-of select=\"@NAME\"/>, select=\"P/.../@NAME\", select=\"/P/...@NAME\";\n"
    "<xsl:attribute name=\"NAME\">; any other element, and all text, copied as it stands.\n"
    "A stylesheet that uses anything else (another xsl: element or attribute, a path form\n"
    "such as '..', '//', '[...]' or 'text()', an {expression}) is refused, with the\n"
    "FILE:LINE:COLUMN of each use.\n"
    "  -o, --output OUT  write to OUT, which is replaced only when the new file is complete\n"
    "  --force     write OUT even when DOC or STYLESHEET has an error, or a warning for data\n"
    "              the output would not keep (every warning but a missing declaration)\n"
    "  --lenient   run a stylesheet outside the language, or arguments that look swapped\n"
    "  --check     write nothing, to OUT or standard output, when DOC or STYLESHEET has such\n"
    "              an error or warning; print them as 'voxprt-xml check' does\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be used, an input with errors (with -o), a\n"
    "stylesheet outside the language, or the transform stopped (recursion without end, out\n"
    "of memory), 2 wrong command line (also arguments that look swapped).\n";

// Unlike transform, format refuses without --check only when OUT is IN itself; a copy to another
// file is written even from an input with errors.
constexpr char kFormatHelp[] =
    "Usage: voxprt-xml format IN [-o OUT] [--force] [--check]\n"
    "\n"
    "Loads IN ('-': standard input) and writes it again, with the declaration, to OUT or to\n"
    "standard output ('-o -'). A document without an XML declaration is read whole: its\n"
    "outermost element is its root (said on standard error).\n"
    "  -o, --output OUT  write to OUT, which is replaced only when the new file is complete;\n"
    "              OUT may be IN, unless IN has an error or a warning for data the output\n"
    "              would not keep (every warning but a missing declaration)\n"
    "  --force     rewrite IN all the same\n"
    "  --check     write nothing, to OUT or standard output, when IN has such an error or\n"
    "              warning; print them as 'voxprt-xml check' does\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be used or IN is not rewritten, 2 wrong command\n"
    "line.\n";

// The program built from these steps is bounded by kMaxProgramWords, counted in words: --subtree
// and --children take one, --tag and --attr two, --attr-value three.
constexpr char kSearchHelp[] =
    "Usage: voxprt-xml search IN [STEP]...\n"
    "\n"
    "Runs a search program over the root element of IN ('-': standard input) and prints each\n"
    "result element as XML. The steps, in the order given, form the program; each runs the\n"
    "rest of it:\n"
    "  --subtree               at the element, then at every descendant in document order\n"
    "  --children              at each child of the element, in order\n"
    "  --tag T                 only when the element's tag is exactly T\n"
    "  --attr NAME             only when the element has the attribute NAME\n"
    "  --attr-value NAME VALUE only when its first attribute NAME is exactly VALUE\n"
    "                          (also --attr-value=NAME=VALUE)\n"
    "With no step the root element itself is the one result.\n"
    "Example: voxprt-xml search catalog.xml --subtree --tag item --attr-value id T-100\n"
    "\n"
    "Exit status: 0 done (also with no result), 1 IN cannot be used, 2 wrong command line.\n";

// The positional arguments and the options of transform and format.
struct FileArguments {
  // Kept in command line order, which carries the meaning: for transform, files[0] is DOC and
  // files[1] is STYLESHEET.
  std::vector<const char*> files;
  std::string output;  // empty: standard output
  // Extends the refusal to standard output and outranks force, because both commands test it
  // first.
  bool check = false;
  bool force = false;
  // Set for transform alone; it skips both LookSwapped and RefuseOutsideLanguage.
  bool lenient = false;
};

// Parses args into parsed; on a usage error reports it for command and returns false.
bool ParseFileArguments(const char* command, int argc, char** argv, bool transform, FileArguments& parsed) {
  // Needed beside parsed.output, because "-o -" leaves that string empty, just as no -o does. With
  // the flag, "-o - -o out.xml" is still reported as given twice.
  bool haveOutput = false;
  OptionReader options(command, argc, argv);
  while (options.Next()) {
    if (options.IsPositional()) {
      parsed.files.push_back(options.Argument());
    } else if (options.Is("-o") || options.Is("--output")) {
      const char* value = options.Value();
      // An empty name has to be refused here, since an empty output string means standard output
      // from here on.
      if (!value || !*value) {
        ReportUsage(command, "-o needs a file name");
        return false;
      }
      if (haveOutput) {
        ReportUsage(command, "-o given twice");
        return false;
      }
      haveOutput = true;
      // "-" is stored as the empty string, so later code has a single test for standard output,
      // output.empty().
      parsed.output = std::strcmp(value, "-") == 0 ? std::string() : std::string(value);
    } else if (options.IsFlag("--check")) {
      parsed.check = true;
    } else if (options.IsFlag("--force")) {
      parsed.force = true;
    } else if (transform && options.IsFlag("--lenient")) {
      // For format the transform flag is false, so --lenient falls through to Refuse like an
      // unknown option.
      parsed.lenient = true;
    } else {
      // The status from Refuse can be dropped: callers turn false into kExitUsage.
      options.Refuse();
      return false;
    }
  }
  // The end of the loop is not taken as success; the reader is asked whether it failed on the way.
  return !options.Failed();
}

// Only 1 takes the singular: 1 gives "1 error", while 0 and 2 give "0 errors" and "2 errors".
std::string Counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// True when any input has an error or a warning for data the output would not keep; each such
// input's departures are printed, then a line naming it with what is not written.
bool RefusesToWrite(const std::vector<const char*>& files, const std::string& output, bool forceLifts) {
  // The loop goes on after the first refusal, so a transform with two bad inputs names both in one
  // run.
  bool refuse = false;
  for (const char* path : files) {
    // Fresh for each input, because ReportDepartures adds to what it is given; shared counts would
    // charge the second file with the first one's errors.
    DepartureCounts counts;
    // An unreadable input is no reason to refuse here; LoadDocument runs next and reports it.
    if (!ReportDepartures(path, counts)) continue;
    const long lossy = counts.lossyWarnings;
    // A warning that loses nothing does not refuse: a document that merely lacks its declaration
    // has warnings 1 but lossyWarnings 0.
    if (counts.errors == 0 && lossy == 0) continue;
    refuse = true;
    // With 2 errors and 1 such warning this becomes "2 errors and 1 warning for data the output
    // would not keep".
    std::string what;
    if (counts.errors > 0) what = Counted(counts.errors, "error", "errors");
    if (lossy > 0) {
      if (!what.empty()) what += " and ";
      what += Counted(lossy, "warning", "warnings") + " for data the output would not keep";
    }
    const std::string target = output.empty() ? "nothing written" : output + " not written";
    // The hint appears only when --force would help; callers pass false under --check, which
    // --force does not lift.
    ReportProblem(Shown(path), what + "; " + target + (forceLifts ? " (--force writes it anyway)" : ""));
  }
  return refuse;
}

// Whether a tag, or any element of a tree, has the "xsl:" prefix.
bool IsXslTag(const char* tag) { return tag && std::strncmp(tag, "xsl:", 4) == 0; }

// The callback returns false at an "xsl:" element, and a false result from the visit is read as
// one having been found.
bool AnyXslElement(const VoxPrtXMLNode& root) {
  return !VisitElements(root, [](const VoxPrtXMLNode& element) { return !IsXslTag(element.GetTag()); });
}

// The document is a stylesheet and the stylesheet has no instruction at all.
bool LookSwapped(const VoxPrtXMLNode& document, const VoxPrtXMLNode& stylesheet) {
  // Neither sign is enough alone: a stylesheet may itself be the document to transform, and a
  // stylesheet may be a plain literal element. Only both together suggest a swap.
  const char* tag = document.GetTag();
  const bool documentIsStylesheet =
      tag && (std::strcmp(tag, "xsl:stylesheet") == 0 || std::strcmp(tag, "xsl:transform") == 0);
  return documentIsStylesheet && !AnyXslElement(stylesheet);
}

// Null and empty text count as blank, and so does every byte up to the space, control characters
// included. The unsigned cast matters where char is signed: bytes from 0x80 would be negative
// there, and UTF-8 letters would pass as blanks.
bool IsBlank(const char* text) {
  for (; text && *text; ++text) {
    if (static_cast<unsigned char>(*text) > ' ') return false;
  }
  return true;
}

// The element the stylesheet produced at the top level when it is the whole output; otherwise
// the result root itself, so nothing is lost.
VoxPrtXMLNode ResultDocument(const VoxPrtXMLNode& root) {
  // Attributes or text before the first child belong to the root, so writing only the child would
  // drop them.
  if (root.GetFirstAttr() || !IsBlank(root.GetFirstContent())) return root;
  void* cursor = root.GetFirstNode();
  if (!cursor) return root;
  // Must be read before GetNextNode, which moves the cursor off this child.
  const bool blankTail = IsBlank(root.GetNodeContent(cursor));
  VoxPrtXMLNode only = root.GetNextNode(cursor);
  // A cursor that is still set after one step means a second child. A result of <a/> alone yields
  // a, while <a/><b/> or text after <a/> keeps the root.
  if (cursor || !blankTail) return root;
  return only;
}

// A search program of at most this many words; more options are a usage error.
constexpr std::size_t kMaxProgramWords = 96;
using ProgramWords = std::array<const char*, kMaxProgramWords>;

// Codes and strings travel in one array of const char*, so a code is stored as a pointer value. It
// is a number in disguise and must not be read as text.
const char* CodeWord(int code) { return reinterpret_cast<const char*>(static_cast<std::intptr_t>(code)); }

// Set takes its words as arguments; the unused tail of the array is null, where the program ends.
template <std::size_t... Index>
void SetProgram(VoxPrtXMLSearch& search, int firstCode, const ProgramWords& words,
                std::index_sequence<Index...>) {
  // The first code is passed as an int of its own, so the pack starts at words[1]; indexes 0 to 94
  // pass words[1] to words[95].
  search.Set(firstCode, words[Index + 1]...);
}

// Bytes of a tag or pattern as they can stand in a one-line message.
std::string Printable(const char* text) {
  // text must not be null, unlike in IsBlank. Control bytes are escaped so that the message stays
  // on one line: a newline comes out as \x0a.
  std::string out;
  for (; *text; ++text) {
    // Compared as unsigned, so bytes from 0x80 are copied as they are and UTF-8 names stay
    // readable.
    const auto byte = static_cast<unsigned char>(*text);
    if (byte < ' ' || byte == 0x7f) {
      // An escape is four characters and the terminator, so eight bytes are enough.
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
  switch (stop.reason) {
    case VoxPrtXMLTransformStop::kCycle: why = "recursion without end"; break;
    case VoxPrtXMLTransformStop::kTextTooLong: why = "an output text too long"; break;
    case VoxPrtXMLTransformStop::kListenerFailed: why = "a listener failed"; break;
    default: why = "out of memory"; break;
  }
  // stop.match is used only when hasMatch is set, and stop.tag below only when depth is not 0.
  // Depth 3 with tag item reads "element <item> at depth 3".
  std::string where = stop.hasMatch ? "template match=\"" + Printable(stop.match) + "\"" : "the stylesheet root";
  std::string element = stop.depth == 0 ? "the document level"
                                        : "element <" + Printable(stop.tag) + "> at depth " +
                                              std::to_string(stop.depth);
  return "transform stopped (" + why + ") in " + where + " applied to " + element + "; no output written";
}

}  // namespace

int RunTransform(int argc, char** argv) {
  // Tested before parsing, so help works without the file arguments the command otherwise
  // requires.
  if (WantsHelp(argc, argv)) {
    std::fputs(kTransformHelp, stdout);
    return FinishOutput();
  }
  FileArguments args;
  if (!ParseFileArguments("transform", argc, argv, true, args)) return kExitUsage;
  if (args.files.size() != 2) return ReportUsage("transform", "expected DOC and STYLESHEET");
  // Two documents cannot be told apart in one stream, so at most one input may be "-".
  if (IsStandardStream(args.files[0]) && IsStandardStream(args.files[1])) {
    return ReportUsage("transform", "DOC and STYLESHEET cannot both be standard input");
  }
  // A result written to a file is refused from broken inputs; --check refuses it everywhere.
  if (args.check || (!args.output.empty() && !args.force)) {
    // --check comes first in the condition, so "--check --force" still refuses. Without --check, a
    // result for standard output is not held back.
    if (RefusesToWrite(args.files, args.output, !args.check)) return kExitUnusable;
  }
  VoxPrtXMLNode document;
  VoxPrtXMLNode stylesheet;
  // DOC is loaded first, and STYLESHEET is not tried when that fails.
  if (!LoadDocument(args.files[0], document) || !LoadDocument(args.files[1], stylesheet)) {
    return kExitUnusable;
  }
  // Comes before the language check, so swapped arguments get this one explanation as a usage
  // error and not a list of complaints about the wrong file.
  if (!args.lenient && LookSwapped(document, stylesheet)) {
    return ReportUsage("transform", "the arguments look swapped: DOC " + Shown(args.files[0]) +
                                        " is a stylesheet and STYLESHEET " + Shown(args.files[1]) +
                                        " is not; the document comes first (--lenient runs them as given)");
  }
  if (!args.lenient && RefuseOutsideLanguage(args.files[1], stylesheet)) return kExitUnusable;
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  VoxPrtXMLTransformStop stop;
  if (parser.XSLTransform(document, stylesheet, result, &stop) != 0) {
    // A partial result is no result: nothing is written, an existing OUT stays as it was.
    ReportProblem(Shown(args.files[1]), DescribeStop(stop));
    return kExitUnusable;
  }
  // ResultDocument picks the single top-level element or the whole result root.
  return WriteDocument(ResultDocument(result), args.output);
}

int RunFormat(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::fputs(kFormatHelp, stdout);
    return FinishOutput();
  }
  FileArguments args;
  if (!ParseFileArguments("format", argc, argv, false, args)) return kExitUsage;
  if (args.files.size() != 1) return ReportUsage("format", "expected one input file");
  // Rewriting the input in place from a reading that changes or drops some of it would destroy
  // that part for good.
  if (args.check || (!args.force && SameFile(args.files[0], args.output))) {
    // Runs before LoadDocument and WriteDocument, while IN is still intact.
    if (RefusesToWrite(args.files, args.output, !args.check)) return kExitUnusable;
  }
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
  std::list<std::string> split;  // names cut from --attr-value=NAME=VALUE; stable addresses
  OptionReader options("search", argc, argv);
  while (options.Next()) {
    if (options.IsPositional()) {
      files.push_back(options.Argument());
    } else if (options.IsFlag("--subtree")) {
      program.push_back(CodeWord(VoxPrtXMLSearchSubtree));
    } else if (options.IsFlag("--children")) {
      program.push_back(CodeWord(VoxPrtXMLSearchChildren));
    } else if (options.Is("--tag") || options.Is("--attr")) {
      const bool tag = options.Is("--tag");
      const char* value = options.Value();
      if (!value) return ReportUsage("search", std::string(tag ? "--tag" : "--attr") + " needs a value");
      // The code goes in just ahead of its operand, and only once the operand is known to exist,
      // so the program never holds a code without its string.
      program.push_back(CodeWord(tag ? VoxPrtXMLSearchTag : VoxPrtXMLSearchAttr));
      program.push_back(value);
    } else if (options.Is("--attr-value")) {
      // --attr-value NAME VALUE, or --attr-value=NAME=VALUE (an attribute name holds no "=").
      const char* name = options.Value();
      const char* value = nullptr;
      // An "=" in the first value selects the joined form, and no second value is then taken from
      // the command line.
      if (name && std::strchr(name, '=')) {
        // For "id=T-100" the list receives a copy of "id" and value points at "T-100" in the
        // original text. The cut is at the first "=", so "id=a=b" gives the value "a=b".
        split.emplace_back(name, std::strchr(name, '='));
        value = std::strchr(name, '=') + 1;
        // Only now may name move to the copy: the line above still needs the original, since the
        // copy holds no "=".
        name = split.back().c_str();
      } else if (name) {
        value = options.Value();
      }
      // A missing VALUE is refused, but an empty one is accepted: "id=" looks for an empty
      // attribute.
      if (!name || !value) return ReportUsage("search", "--attr-value needs NAME and VALUE");
      program.push_back(CodeWord(VoxPrtXMLSearchAttrValue));
      program.push_back(name);
      program.push_back(value);
    } else {
      return options.Refuse();
    }
  }
  if (options.Failed()) return kExitUsage;
  if (files.size() != 1) return ReportUsage("search", "expected one input file");
  // The bound itself is refused, so at least one null stays at the end of words to close the
  // program. Thirty-one --attr-value steps make 93 words and fit; thirty-two make 96 and do not.
  if (program.size() >= kMaxProgramWords) return ReportUsage("search", "too many steps");

  VoxPrtXMLNode document;
  if (!LoadDocument(files[0], document)) return kExitUnusable;
  // The braces set every entry to null; the copy below fills only the front.
  ProgramWords words{};
  for (std::size_t i = 0; i < program.size(); ++i) words[i] = program[i];
  VoxPrtXMLSearch search;
  // Undoes CodeWord for the first word. With no steps the program is just its end, which makes the
  // root the one result.
  const int firstCode = program.empty() ? VoxPrtXMLSearchEnd
                                        : static_cast<int>(reinterpret_cast<std::intptr_t>(program.front()));
  SetProgram(search, firstCode, words, std::make_index_sequence<kMaxProgramWords - 1>());
  void* cursor = search.Start(document);
  while (cursor) PrintElement(search.Next(cursor));
  // Also reached when Start returned null, so a search without results still counts as done.
  return FinishOutput();
}

}  // namespace voxtool
