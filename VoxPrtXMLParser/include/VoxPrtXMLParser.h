// VoxPrtXMLParser: reading XML into trees, entity conversion, the transform.
#ifndef VOXPRT_XML_PARSER_H
#define VOXPRT_XML_PARSER_H

#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLNode.h"
#include "VoxUnicodeString.h"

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
  VoxPrtXMLNode BuildFromBuffer(const char* text);

  // In place: '"' becomes "&quot;", '&' becomes "&amp;". Returns 0.
  static long Text2Attribute(VoxUnicodeString& text);
  // In place, one pass: "&amp;" becomes '&', "&quot;" becomes '"'. Returns 0.
  static long Attribute2Text(VoxUnicodeString& text);

  // Applies stylesheet to document; result is set to a new element tagged
  // "xsl:ROOTO" holding the output (or to the null handle when either input
  // is null). Returns 0. Each node operation takes the tree lock for its own
  // run: the transform is not atomic against other threads changing the
  // inputs. Instructions and select steps nest at most 256 deep (a template
  // that recurses over a document uses six per level, so it follows some 40
  // levels); beyond that, as in a template that applies itself again, the run
  // stops and result holds the output built so far.
  long XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result);
};

#endif
