// VoxPrtXMLChecker: where a text departs from well-formed XML, and how the reader reads it there.
#ifndef VOXPRT_XML_CHECKER_H
#define VOXPRT_XML_CHECKER_H

#include <cstddef>
#include <cstdint>

#include "VoxPrtXMLExport.h"

// Room for one message, its NUL included; names in messages are shortened to fit.
constexpr int VoxPrtXMLDepartureMessageSize = 256;

// What a departure means for a caller. An error is text that is not well-formed XML; a warning
// is well-formed text that the library will not give back as it stands (a save changes it, or
// the reader keeps only part of it).
enum VoxPrtXMLDepartureClass : int { VoxPrtXMLDepartureError = 0, VoxPrtXMLDepartureWarning = 1 };

// One place where a text departs from well-formed XML (an error), or where the library will not
// give a well-formed text back as it stands (a warning), with how the reader reads it there.
struct VoxPrtXMLDeparture {
  std::int64_t offset;  // bytes from the start of the text
  long line;            // 1-based; a line ends after each "\n"
  long column;          // 1-based, in bytes
  // A short name of the departure, a static string that lives as long as the library.
  // Errors (VoxPrtXMLDepartureError):
  //   "unmatched-end-tag"  an end tag that does not close the open element: read as text
  //   "end-tag-prefix"     an end tag that closes an element by the first bytes of its name
  //                        only, or has no ">": what follows those bytes is read as text
  //   "document-closed"    an end tag that closes the document itself: the rest is not read
  //   "unclosed-element"   the text ends while an element is open (reported at the end)
  //   "unterminated"       a tag, comment, CDATA section, document-type declaration or
  //                        processing instruction never closed: the text ends inside it, or
  //                        it is read as a tag up to the next ">" (dropped; a "<?" opens an
  //                        element)
  //   "stray-lt"           a "<" that does not begin a name, which starts a tag all the same
  //   "bad-name"           a tag or attribute name that is not an XML name
  //   "unquoted-value"     an attribute without a quoted value: it takes the next quoted
  //                        string in the tag, or is dropped
  //   "duplicate-attribute"  an attribute given twice in one tag: both are kept
  //   "missing-blank"      an attribute that follows the previous value with no blank
  //   "lt-in-value"        a "<" inside an attribute value: kept in the value
  //   "unknown-markup"     "<!" markup other than a comment, CDATA or DOCTYPE: read as a tag
  //                        and dropped
  //   "misplaced-doctype"  a document type declaration inside or after the root element (skipped
  //                        all the same), or a second one (read as a tag and dropped)
  //   "comment-double-hyphen"  "--" inside a comment (or a comment ending in "--->")
  //   "misplaced-declaration"  an XML declaration that does not begin the text (after a BOM
  //                        at most): read in the declaration's role when it is the first tag,
  //                        dropped as a processing instruction after another one
  //   "bad-declaration"    an XML declaration without a version, with a version other than
  //                        1.x, with pseudo-attributes unknown, out of order or without quoted
  //                        values, an encoding that is no encoding name, a standalone other
  //                        than yes or no, or ended by ">" instead of "?>"
  //   "bad-pi-target"      a processing instruction whose target is empty, "xml" in another
  //                        case, or not an XML name followed by a blank or "?>"
  //   "cdata-end-in-text"  "]]>" in character data: kept as text
  //   "bad-reference"      a "&" that begins no well-formed reference (&name;, &#n;, &#xh;),
  //                        or a character reference to no XML character: kept as it stands.
  //                        Entity names are not looked up.
  //   "control-byte"       a control byte other than tab, newline and carriage return
  //   "invalid-utf8"       bytes that are not UTF-8 in a text read as UTF-8 (no declared
  //                        encoding, or UTF-8 or US-ASCII): kept as they stand
  //   "non-character"      U+FFFE or U+FFFF in a text read as UTF-8
  //   "text-outside-root"  text before or after the root element: dropped
  //   "second-root"        a further top-level element: dropped with its content
  //   "no-root"            no root element at all (an empty text, a declaration, comments or
  //                        a document type alone): the reader returns the null handle
  //   "nul-byte"           a NUL byte, where the reader's text ends
  // Warnings (VoxPrtXMLDepartureWarning), for well-formed text:
  //   "no-declaration"     no XML declaration: the reader returns the first child element of
  //                        the root and drops the root with everything else in it (or returns
  //                        the null handle when the root has no child element); the message
  //                        names the elements returned and dropped
  //   "doctype-entities"   the text references an entity that the document type declares: a
  //                        save does not write the document type, so in the saved copy the
  //                        reference resolves to nothing (reported once, at the first one)
  //   "declared-encoding"  the declaration names an encoding other than UTF-8 or US-ASCII (in
  //                        any case): a save declares UTF-8 over the same bytes
  //   "first-pi"           a processing instruction as the first tag, read (in the
  //                        declaration's role) as a start tag: a ">" inside it with markup
  //                        after it, or a quote in it that never closes, changes the reading
  //   "utf-16"             a text in UTF-16, of which the reader reads nothing (the only
  //                        departure reported for it)
  const char* kind;
  VoxPrtXMLDepartureClass departureClass;       // error or warning, by kind (see above)
  char message[VoxPrtXMLDepartureMessageSize];  // one line in the user's terms, NUL-terminated
};

// Checks texts in one pass, building no tree, and keeps the departures of the last check in
// document order. An error marks text that is not well-formed XML 1.0 in what the checker
// judges: structure, names, quoting, the one root element, the declaration, processing-
// instruction targets, comments, references (their form; names are not looked up) and
// characters (control bytes always; UTF-8 where the text is read as UTF-8). The document
// type's internal subset is skipped, not judged. Well-formed XML gives no error; it gives a
// warning where the library will not give it back as it stands (see the kinds above). Names
// are judged byte by byte, so that names in legacy multibyte encodings pass.
//
// The object owns its departures; pointers from GetDeparture stay valid until the next check,
// assignment or destruction. No lock and no global state: distinct objects may be used from
// any threads at once, one object from one thread at a time. Nothing is thrown.
class VOXPRT_API VoxPrtXMLChecker {
 public:
  VoxPrtXMLChecker() noexcept : departures_(nullptr), count_(0), capacity_(0), stopped_(0) {}
  // Copies the departures; when memory runs out the copy holds none.
  VoxPrtXMLChecker(const VoxPrtXMLChecker& other);
  VoxPrtXMLChecker& operator=(const VoxPrtXMLChecker& other);
  ~VoxPrtXMLChecker();

  // Checks the NUL-terminated text and keeps at most maxDepartures departures (the check
  // stops at the last one kept). Returns how many were kept; 0 for a null text or a
  // maxDepartures below 1; -1 when memory runs out (nothing is kept).
  int Check(const char* text, int maxDepartures);
  // The same over length bytes at data, which may hold NUL bytes: the reader's text ends at
  // the first, and a departure says so. Null data is the empty text (which has no root).
  int CheckBytes(const char* data, std::size_t length, int maxDepartures);
  // The same over the bytes of the file at path. -1 (nothing kept) for a null path, a
  // missing, unreadable or too large file, a directory, or when memory runs out.
  int CheckFile(const char* path, int maxDepartures);

  // The number of departures kept by the last check (0 before the first).
  int GetCount() const { return count_; }
  // The departure at index (0 for the first); null when index is out of range.
  const VoxPrtXMLDeparture* GetDeparture(int index) const;
  // 1 when the last check stopped at maxDepartures before the end of the text, else 0.
  int IsStopped() const { return stopped_; }

 private:
  void Clear();
  int Run(const char* data, std::size_t length, int maxDepartures);
  static bool Keep(void* self, std::int64_t offset, long line, long column, const char* kind,
                   VoxPrtXMLDepartureClass departureClass, const char* message);

  VoxPrtXMLDeparture* departures_;  // C allocator
  int count_;
  int capacity_;
  int stopped_;
};

#endif
