// voxprt-xml transform: the stylesheet language the library's transform implements, enforced.
//
// The library's transform copies every element it does not know as a literal and reads only
// the attributes it needs, so a stylesheet written for a fuller XSL runs without a word and
// gives wrong output. The tool refuses what the engine would not do as written:
// - elements: the root xsl:stylesheet (or a literal element); at its top level xsl:template
//   (and literal elements, which a "match" makes templates); in templates xsl:apply-templates,
//   xsl:value-of, xsl:attribute, xsl:template (executed in place) and literal elements; any
//   other "xsl:" element is out, and so is xsl:stylesheet inside a template (it chooses the
//   running template again, without end);
// - attributes: of xsl: elements only those the engine reads (match, select, name; version and
//   namespace declarations on the root), all required ones present; on literal elements no
//   "xsl:" attribute and no {expression}, which would be copied as it stands;
// - paths: steps are tag patterns (name bytes and "*"); match is "/" or one step; a select of
//   xsl:apply-templates is steps relative to the current node ("/" first only in the "/"
//   template, where it means the same); a select of xsl:value-of is "@NAME" or PATH@NAME /
//   PATH/@NAME with an optional "/" first (from the document level).
// The tree decides (it is what the engine runs); a scan of the text gives each place its line and
// column, the k-th element of the tree in document order being the k-th start tag of the text.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "ToolIO.h"

namespace voxtool {
namespace {

// ---- what the tree uses ----

struct Finding {
  long element;      // in document order, from 0 for the root
  long attribute;    // in the element's order, or -1 for the element itself
  std::string what;  // the message after the place
};

// Bytes of an attribute value as they may stand in a one-line message, cut to a readable length.
std::string Quoted(const char* value) {
  std::string shown;
  for (const char* at = value; *at; ++at) {
    if (shown.size() >= 60) {
      shown += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < ' ' || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return "\"" + shown + "\"";
}

constexpr char kOutside[] = " is not part of this transform's language";

bool IsXsl(const char* tag) { return std::strncmp(tag, "xsl:", 4) == 0; }

// A byte of a tag or attribute name as the patterns compare them: the XML name characters of
// ASCII, and every byte from 0x80 on (names in UTF-8 or legacy encodings).
bool IsNameByte(unsigned char byte) {
  return byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' || byte == ':';
}

// A tag pattern: name bytes and "*", not "." or ".." (the XPath self and parent steps, which
// here would match those tags only) and no "::" (an axis).
bool IsStep(const std::string& step) {
  if (step.empty() || step == "." || step == ".." || step.find("::") != std::string::npos) return false;
  for (const char byte : step) {
    if (byte != '*' && !IsNameByte(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

bool IsName(const std::string& name) {
  if (name.empty()) return false;
  for (const char byte : name) {
    if (!IsNameByte(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

// Steps separated by single "/", none empty.
bool AreSteps(const std::string& path) {
  if (path.empty()) return false;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type slash = path.find('/', start);
    if (!IsStep(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
      return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Why a select of xsl:apply-templates is not evaluated as written; empty when it is.
std::string ApplyTemplatesProblem(const std::string& select, bool atDocumentLevel) {
  std::string path = select;
  if (!path.empty() && path[0] == '/') {
    if (path.size() == 1) return "no step: it applies templates to the current node again";
    if (path[1] == '/') return "'//' is no descendant step here";
    if (!atDocumentLevel) return "a path from the document level is read as relative here";
    path.erase(0, 1);
  }
  if (path.empty()) return "no step: it applies templates to the current node again";
  if (path.find("//") != std::string::npos) return "'//' is no descendant step here";
  if (path.back() == '/') return "a path ends with a step";
  if (!AreSteps(path)) return "a step is a tag pattern: name characters and '*'";
  return "";
}

// The same for a select of xsl:value-of.
std::string ValueOfProblem(const std::string& select) {
  const std::string::size_type at = select.find('@');
  if (at == std::string::npos) return "it reads attributes only: @NAME or PATH/@NAME";
  if (select.find('@', at + 1) != std::string::npos) return "one '@' and an attribute name";
  if (!IsName(select.substr(at + 1))) return "an attribute name after '@' (no pattern)";
  if (at == 0) return "";
  std::string path = select.substr(0, at);
  if (path[0] == '/') path.erase(0, 1);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return "no step: it outputs nothing";
  if (path.find("//") != std::string::npos) return "'//' is no descendant step here";
  if (!AreSteps(path)) return "a step is a tag pattern: name characters and '*'";
  return "";
}

// Where an element stands in the stylesheet.
enum class Place { kRoot, kTopLevel, kTemplate };

struct Level {
  VoxPrtXMLNode element;
  void* cursor;
  Place childPlace;      // where its children stand
  bool documentLevel;    // its content runs at the document level (the "/" template)
  bool insideAttribute;  // inside an xsl:attribute, where elements are dropped
};

class LanguageCheck {
 public:
  std::vector<Finding> findings;

  void Run(const VoxPrtXMLNode& root) {
    std::vector<Level> open;
    Visit(root, Place::kRoot, false, false, open);
    while (!open.empty()) {
      Level& level = open.back();
      if (!level.cursor) {
        open.pop_back();
        continue;
      }
      VoxPrtXMLNode child = level.element.GetNextNode(level.cursor);
      const Place place = level.childPlace;
      const bool documentLevel = level.documentLevel;
      const bool insideAttribute = level.insideAttribute;
      Visit(child, place, documentLevel, insideAttribute, open);  // may grow open
    }
  }

 private:
  void Add(long attribute, const std::string& what) { findings.push_back(Finding{index_, attribute, what}); }

  // The attribute at index, shown in its element's tag.
  std::string Shown(const char* tag, const char* name, const char* value) {
    return std::string("<") + tag + " " + name + "=" + Quoted(value) + ">";
  }

  void Visit(const VoxPrtXMLNode& element, Place place, bool documentLevel, bool insideAttribute,
             std::vector<Level>& open) {
    ++index_;
    const char* tag = element.GetTag();
    if (!tag) tag = "";
    Place childPlace = Place::kTemplate;
    bool childDocumentLevel = documentLevel;
    bool childInsideAttribute = insideAttribute;
    // Names of the attributes this element may carry (xsl: elements), each with its rule.
    std::vector<std::string> allowed;
    const char* required = nullptr;
    bool literal = false;
    bool judged = true;  // attributes judged (not when the element itself is out of place)

    const bool known = std::strcmp(tag, "xsl:stylesheet") == 0 || std::strcmp(tag, "xsl:template") == 0 ||
                       std::strcmp(tag, "xsl:apply-templates") == 0 ||
                       std::strcmp(tag, "xsl:value-of") == 0 || std::strcmp(tag, "xsl:attribute") == 0;
    if (IsXsl(tag) && !known) {
      Add(-1, std::string("<") + tag + ">" + kOutside);
      // Under an xsl:transform root, the templates are judged as they would be under xsl:stylesheet.
      if (place == Place::kRoot) childPlace = Place::kTopLevel;
    } else if (!IsXsl(tag)) {
      literal = true;
      if (insideAttribute) Add(-1, std::string("<") + tag + "> inside <xsl:attribute>" + kOutside);
      // A literal root is itself the template of the document level.
      if (place == Place::kRoot) childDocumentLevel = false;
    } else if (place == Place::kRoot) {
      if (std::strcmp(tag, "xsl:stylesheet") == 0) {
        childPlace = Place::kTopLevel;
      } else {
        Add(-1, std::string("<") + tag + "> as the stylesheet's root" + kOutside);
        judged = false;
      }
    } else if (place == Place::kTopLevel && std::strcmp(tag, "xsl:template") != 0) {
      Add(-1, std::string("<") + tag + "> outside a template" + kOutside);
      judged = false;
    } else if (std::strcmp(tag, "xsl:stylesheet") == 0) {
      // Templates are chosen by tag alone, so this chooses again the template that runs.
      Add(-1, std::string("<") + tag + "> inside a template" + kOutside +
                  " (it applies templates to the current node again, without end)");
      judged = false;
    } else if (std::strcmp(tag, "xsl:apply-templates") == 0 || std::strcmp(tag, "xsl:value-of") == 0) {
      required = "select";
    } else if (std::strcmp(tag, "xsl:attribute") == 0) {
      required = "name";
      childInsideAttribute = true;
    }
    if (required) allowed.emplace_back(required);
    if (std::strcmp(tag, "xsl:template") == 0 && place == Place::kTopLevel) {
      allowed.emplace_back("match");
      const char* match = element.GetAttr("match", nullptr);
      childDocumentLevel = match && std::strcmp(match, "/") == 0;
    }
    const bool stylesheet = std::strcmp(tag, "xsl:stylesheet") == 0;

    bool haveRequired = false;
    long attributeIndex = -1;
    for (void* cursor = element.GetFirstAttr(); cursor; element.GetNextAttr(cursor)) {
      ++attributeIndex;
      const char* name = element.GetAttrName(cursor);
      const char* value = element.GetAttrValue(cursor);
      if (!name) name = "";
      if (!value) value = "";
      const std::string shown = Shown(tag, name, value);
      if (literal) {
        if (IsXsl(name)) {
          Add(attributeIndex, shown + kOutside);
        } else if (std::strchr(value, '{') && std::strchr(std::strchr(value, '{'), '}')) {
          Add(attributeIndex, shown + kOutside + " ({...} is copied as it stands, not evaluated)");
        } else if (place == Place::kTopLevel && std::strcmp(name, "match") == 0) {
          // A literal element with a match is a template like any other.
          CheckMatch(attributeIndex, shown, value);
          if (std::strcmp(value, "/") == 0) childDocumentLevel = true;
        }
        continue;
      }
      if (stylesheet && (std::strcmp(name, "version") == 0 || std::strcmp(name, "xmlns") == 0 ||
                         std::strncmp(name, "xmlns:", 6) == 0)) {
        continue;
      }
      bool isAllowed = false;
      for (const std::string& one : allowed) isAllowed = isAllowed || one == name;
      if (!judged) continue;
      if (!isAllowed) {
        if (known) Add(attributeIndex, shown + kOutside);
        continue;
      }
      if (required && std::strcmp(name, required) == 0) {
        if (haveRequired) continue;  // the engine reads the first
        haveRequired = true;
        std::string problem;
        if (std::strcmp(tag, "xsl:apply-templates") == 0) {
          problem = ApplyTemplatesProblem(value, documentLevel);
        } else if (std::strcmp(tag, "xsl:value-of") == 0) {
          problem = ValueOfProblem(value);
        } else if (!IsName(value)) {
          problem = std::strchr(value, '{') ? "{...} is copied as it stands, not evaluated"
                                            : "not an attribute name";
        }
        if (!problem.empty()) Add(attributeIndex, shown + kOutside + " (" + problem + ")");
      } else if (std::strcmp(name, "match") == 0) {
        CheckMatch(attributeIndex, shown, value);
      }
    }
    if (judged && required && !haveRequired)
      Add(-1, std::string("<") + tag + "> without " + required + kOutside);

    void* first = element.GetFirstNode();
    if (first) open.push_back(Level{element, first, childPlace, childDocumentLevel, childInsideAttribute});
  }

  void CheckMatch(long attributeIndex, const std::string& shown, const char* match) {
    if (std::strcmp(match, "/") == 0 || IsStep(match)) return;
    Add(attributeIndex,
        shown + kOutside + " (a pattern is \"/\" or one tag pattern: name characters and '*')");
  }

  long index_ = -1;
};

// ---- where it stands in the text ----

struct Position {
  long line;
  long column;
};

// The start tags of a text in order, with the places of their attribute names.
struct StartTag {
  std::string name;
  Position at;
  std::vector<Position> attributes;
};

class PositionScan {
 public:
  explicit PositionScan(const std::string& text) : text_(text) {}

  // Markup that does not close is read as the reader reads it: "<!" forms as a tag up to the
  // next ">" (dropped), "<?" as a start tag.
  std::vector<StartTag> Tags() {
    std::vector<StartTag> tags;
    const std::size_t n = text_.size();
    std::size_t i = 0;
    bool documentTypeRead = false;
    while ((i = text_.find('<', i)) != std::string::npos) {
      const std::size_t a = i;
      std::size_t end = std::string::npos;
      if (Begins(a, "<!--")) {
        end = Closer(a + 4, "-->", missingComment_);
      } else if (Begins(a, "<![CDATA[")) {
        end = Closer(a + 9, "]]>", missingSection_);
      } else if (Begins(a, "<?")) {
        end = Closer(a + 2, "?>", missingInstruction_);
      } else if (!documentTypeRead && Begins(a, "<!DOCTYPE")) {
        documentTypeRead = true;
        end = DoctypeEnd(a + 9);
      } else if (a + 1 < n && text_[a + 1] == '/') {
        end = TagEnd(a + 1, nullptr);
      }
      if (end != std::string::npos) {
        i = end;
      } else if (a + 1 < n && text_[a + 1] == '!') {
        i = TagEnd(a + 1, nullptr);
      } else {
        StartTag tag;
        tag.at = PositionOf(a);
        std::size_t k = a + 1;
        while (k<n&& static_cast<unsigned char>(text_[k])> ' ' && text_[k] != '>' && text_[k] != '/') ++k;
        tag.name = text_.substr(a + 1, k - a - 1);
        i = TagEnd(k, &tag);
        tags.push_back(std::move(tag));
      }
    }
    return tags;
  }

 private:
  bool Begins(std::size_t at, const char* what) const {
    return text_.compare(at, std::strlen(what), what) == 0;
  }

  // Past closer from from on; npos when there is none. Where a search found none, none lies
  // further on either: a text of many unclosed openers is still scanned in one pass.
  std::size_t Closer(std::size_t from, const char* closer, std::size_t& missingFrom) const {
    if (from >= missingFrom) return std::string::npos;
    const std::size_t found = text_.find(closer, from);
    if (found == std::string::npos) {
      missingFrom = from;
      return std::string::npos;
    }
    return found + std::strlen(closer);
  }

  std::size_t DoctypeEnd(std::size_t from) {
    bool subset = false;
    for (std::size_t k = from; k < text_.size(); ++k) {
      const char byte = text_[k];
      if (byte == '"' || byte == '\'') {
        k = text_.find(byte, k + 1);
        if (k == std::string::npos) return std::string::npos;
      } else if (byte == '[') {
        subset = true;
      } else if (byte == ']') {
        subset = false;
      } else if (byte == '>' && !subset) {
        return k + 1;
      } else if (byte == '<' && subset && (Begins(k, "<!--") || Begins(k, "<?"))) {
        const std::size_t end = Begins(k, "<?") ? Closer(k + 2, "?>", missingInstruction_)
                                                : Closer(k + 4, "-->", missingComment_);
        if (end == std::string::npos) return std::string::npos;
        k = end - 1;
      }
    }
    return std::string::npos;
  }

  // Past the ">" that ends a tag from from, outside quotes; attribute names noted in tag.
  std::size_t TagEnd(std::size_t from, StartTag* tag) {
    const std::size_t n = text_.size();
    std::size_t k = from;
    while (k < n && text_[k] != '>') {
      const char byte = text_[k];
      if (byte == '"' || byte == '\'') {
        const std::size_t closing = text_.find(byte, k + 1);
        if (closing == std::string::npos) return n;
        k = closing + 1;
      } else if (tag && static_cast<unsigned char>(byte) > ' ' && byte != '/' && byte != '=') {
        tag->attributes.push_back(PositionOf(k));
        while (k<n&& static_cast<unsigned char>(text_[k])> ' ' && text_[k] != '=' && text_[k] != '>' &&
               text_[k] != '"' && text_[k] != '\'') {
          ++k;
        }
      } else {
        ++k;
      }
    }
    return k < n ? k + 1 : n;
  }

  // Positions are asked for in increasing order: lines are counted once.
  Position PositionOf(std::size_t at) {
    for (; counted_ < at; ++counted_) {
      if (text_[counted_] == '\n') {
        ++line_;
        lineStart_ = counted_ + 1;
      }
    }
    return Position{line_, static_cast<long>(at - lineStart_) + 1};
  }

  const std::string& text_;
  std::size_t missingComment_ = std::string::npos;
  std::size_t missingSection_ = std::string::npos;
  std::size_t missingInstruction_ = std::string::npos;
  std::size_t counted_ = 0;
  long line_ = 1;
  std::size_t lineStart_ = 0;
};

// The start tags of the tree's elements in document order: from the first element start tag
// of the text (the root), those the tree holds, matched by name.
std::vector<const StartTag*> TreeTags(const std::vector<StartTag>& tags, const VoxPrtXMLNode& root) {
  std::vector<const StartTag*> matched;
  std::size_t next = 0;
  VisitElements(root, [&](const VoxPrtXMLNode& element) {
    const char* const tag = element.GetTag();
    const std::string name = tag ? tag : "";
    std::size_t k = next;
    while (k < tags.size() && tags[k].name != name) ++k;
    if (k < tags.size()) {
      matched.push_back(&tags[k]);
      next = k + 1;
    } else {
      matched.push_back(nullptr);
    }
    return true;
  });
  return matched;
}

}  // namespace

bool RefuseOutsideLanguage(const char* path, const VoxPrtXMLNode& stylesheet) {
  LanguageCheck check;
  check.Run(stylesheet);
  if (check.findings.empty()) return false;
  std::string text;
  std::vector<StartTag> tags;
  if (ReadInputText(path, text)) tags = PositionScan(text).Tags();
  const std::vector<const StartTag*> places = TreeTags(tags, stylesheet);
  std::fflush(stdout);
  const std::string shown = Shown(path);
  for (const Finding& finding : check.findings) {
    const auto element = static_cast<std::size_t>(finding.element);
    const StartTag* tag = element < places.size() ? places[element] : nullptr;
    Position at{0, 0};
    if (tag) {
      at = tag->at;
      const auto attribute = static_cast<std::size_t>(finding.attribute);
      if (finding.attribute >= 0 && attribute < tag->attributes.size()) at = tag->attributes[attribute];
    }
    std::fprintf(stderr, "%s:%ld:%ld: %s\n", shown.c_str(), at.line, at.column, finding.what.c_str());
  }
  ReportProblem(shown,
                "the stylesheet uses what the transform does not do as written; nothing done (--lenient "
                "runs it all the same)");
  return true;
}

}  // namespace voxtool
