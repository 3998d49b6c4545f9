// VoxPrtXMLParser: reading XML into trees, entity conversion, the transform.
#ifndef VOXPRT_XML_PARSER_H
#define VOXPRT_XML_PARSER_H

#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLNode.h"
#include "VoxUnicodeString.h"

// Why and where a transform stopped before the end of its work; filled by
// the four-argument XSLTransform. Plain data, owned by the caller.
struct VoxPrtXMLTransformStop {
  enum Reason { kNone = 0, kCycle = 1, kOutOfMemory = 2, kTextTooLong = 3, kListenerFailed = 4 };
  enum { kTextSize = 256 };
  int reason;
  // 1 when a template with a "match" was running there; match holds it (cut
  // to kTextSize - 1 bytes), else "".
  int hasMatch;
  char match[kTextSize];
  // The element the template was applied to: its tag (cut like match) and
  // its depth (1 for the document element); depth 0 and tag "" at the
  // document level.
  char tag[kTextSize];
  long depth;
};

// The parser holds no state; one object serves any number of calls, from any
// thread. Reading takes no lock while scanning: the tree it builds is private
// until returned.
class VOXPRT_API VoxPrtXMLParser {
 public:
  VoxPrtXMLParser() = default;
  VoxPrtXMLParser(const VoxPrtXMLParser&) = default;
  VoxPrtXMLParser& operator=(const VoxPrtXMLParser&) = default;
  ~VoxPrtXMLParser() = default;

  // Reads the file at path and returns the first child of its first
  // top-level element (for a file with a declaration: its root element).
  // The null handle for a missing, unreadable or empty file, a directory, or
  // a text that yields no such element. Comments, document types and the
  // processing instructions after the first top-level tag are skipped (the
  // text around them joined); CDATA sections stay in the text with their
  // markers; entities are not decoded; malformed markup never fails.
  VoxPrtXMLNode LoadFromFile(const char* path);
  // The same over a NUL-terminated text, which the caller keeps (the reader
  // works on a copy). Null text gives the null handle.
  // Both give the null handle, and throw nothing, when memory runs out or
  // the text is longer than 2 GiB - 16 bytes (0x7ffffff0 bytes, the longest
  // a text holds); nothing of it is kept.
  VoxPrtXMLNode BuildFromBuffer(const char* text);

  // In place: '"' becomes "&quot;", '&' becomes "&amp;". Returns 0.
  static long Text2Attribute(VoxUnicodeString& text);
  // In place, one pass: "&amp;" becomes '&', "&quot;" becomes '"'. Returns 0.
  static long Attribute2Text(VoxUnicodeString& text);

  // Applies stylesheet to document; result is set to a new element tagged
  // "xsl:ROOTO" holding the output (or to the null handle when either input
  // is null, which returns 0). Returns 0 when the run completes.
  //
  // The language: XSL's element names, no expressions, no namespaces, no
  // built-in rules, no priorities; tags and names compared byte for byte.
  // - The root "xsl:stylesheet" applies templates to the document level. Its
  //   children that carry "match" are the templates (whatever their tag):
  //   match="/" is the document level; any other match is one tag pattern,
  //   compared with the whole tag, where "*" stands for any run of bytes
  //   (VoxStringMatch). For each node the first template in document order
  //   whose pattern matches is run; a node none matches outputs nothing, and
  //   the text of the document is never copied. A root that is any other
  //   element is run as the instruction for the document level, and again
  //   at each node an xsl:apply-templates inside it selects.
  // - <xsl:apply-templates select="S/S/..."/>: each step S a tag pattern;
  //   the path leads from the current node down (at the document level the
  //   first step is compared with the document element's tag; empty steps,
  //   and so a leading "/", are dropped), and templates are applied to each
  //   node reached, in document order, each completely before the next.
  // - <xsl:value-of select="..."/>: "@NAME" of the current node, or
  //   "PATH@NAME" / "PATH/@NAME" of the first node the path reaches (first
  //   match at each step; a leading "/" starts at the document level); no
  //   output when either is missing or the select has another form.
  // - <xsl:attribute name="NAME">: sets NAME on the element being built to
  //   the text its content outputs before any element (elements inside are
  //   dropped); an existing NAME keeps its place.
  // - <xsl:template> met inside a template runs its content in place; an
  //   "xsl:stylesheet" met there applies templates to the current node.
  // - Every other element, "xsl:" ones included (xsl:for-each, xsl:if,
  //   xsl:text...), is a literal: a new element with the same tag and the
  //   attributes as they stand ("{...}" is not evaluated), its content run
  //   inside it. Attributes the engine does not read are ignored.
  // - Text in templates is output as it stands, whitespace included, in
  //   document order with what the instructions produce; the text of the
  //   root and between its children is not.
  // Example: with <doc><item name="a"/><item name="b"/></doc> and
  //   <xsl:stylesheet><xsl:template match="/"><list><xsl:apply-templates
  //   select="doc/item"/></list></xsl:template><xsl:template match="item"
  //   ><entry><xsl:attribute name="id"><xsl:value-of select="@name"
  //   /></xsl:attribute></entry></xsl:template></xsl:stylesheet>
  // result is <xsl:ROOTO><list><entry id="a"/><entry id="b"/></list>
  // </xsl:ROOTO>. The voxprt-xml tool refuses stylesheets that use anything
  // outside this language; this call runs any stylesheet as described.
  //
  // Any nesting of templates, literal elements and documents is followed to
  // its end (the engine keeps its own stack, so a deep run needs no deep
  // thread stack). A run stops early only when it cannot go on: a template
  // applied to a node for which the same template is already running
  // (recursion without end: an "xsl:apply-templates" whose select has no
  // step, or an "xsl:stylesheet" met inside a template, that chooses the
  // template being run; likewise a stylesheet whose root is a literal
  // element, reached again for the node it is running for), memory
  // exhausted, an output text longer than a text value holds (2^31 - 1
  // bytes), or a listener that throws (the exception is caught here; nothing
  // is thrown). Then result holds the output built so far, every element
  // under way attached with what it had, and the return value is 0x80004005.
  // (This library's own rule: a stopped run used to be reported as 0.)
  //
  // The whole run holds the tree lock, so it is atomic against other threads:
  // they may change the inputs before or after it, never during it.
  // Listeners of input elements run on the calling thread, at the points
  // where the engine reads their children; each stylesheet element is read
  // once per run, the first time the engine reaches it (its children after
  // its listeners ran), so changes listeners make to stylesheet elements
  // already read take effect in the next run. A source element that a
  // listener removes before the walk reaches it is not visited. The input
  // trees are left as they were (their texts are read in place).
  long XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result);
  // The same, and when the run stops early (status 0x80004005), fills stop
  // (when not null) with why and where; with status 0, stop->reason is kNone.
  long XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result,
                    VoxPrtXMLTransformStop* stop);
};

#endif
