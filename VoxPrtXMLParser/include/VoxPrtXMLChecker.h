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

// One place where the reader's reading of a text departs from well-formed XML.
struct VoxPrtXMLDeparture {
  std::int64_t offset;  // bytes from the start of the text
  long line;            // 1-based; a line ends after each "\n"
  long column;          // 1-based, in bytes
  // A short name of the departure, a static string that lives as long as the library:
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
  //   "unknown-markup"     "<!" markup other than a comment, CDATA or DOCTYPE: read as a tag
  //                        and dropped
  //   "misplaced-declaration"  "<?xml" after the start: dropped as a processing instruction
  //   "first-pi"           a processing instruction as the first tag, read (in the
  //                        declaration's role) as a start tag: a ">" inside it with markup
  //                        after it, or a quote in it that never closes, changes the reading
  //   "text-outside-root"  text before or after the root element: dropped
  //   "second-root"        a further top-level element: dropped with its content
  //   "nul-byte"           a NUL byte, where the reader's text ends
  //   "utf-16"             a text in UTF-16, of which the reader reads nothing (the only
  //                        departure reported for it)
  const char* kind;
  VoxPrtXMLDepartureClass departureClass;       // error or warning (see above)
  char message[VoxPrtXMLDepartureMessageSize];  // one line in the user's terms, NUL-terminated
};

// Checks texts in one pass, building no tree, and keeps the departures of the last check in
// document order. What counts is what the reader reads: structure, names, quoting and the one
// root element; entity references, characters and encodings are not judged (names are judged
// byte by byte, so that names in legacy multibyte encodings pass). A text the reader reads
// exactly as its markup says gives no departure, whatever result element the reader then picks
// from it. Well-formed XML gives none either, except where the reader itself reads it
// otherwise: "first-pi" and "utf-16".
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
  // the first, and a departure says so. Null data is the empty text.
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
                   const char* message);

  VoxPrtXMLDeparture* departures_;  // C allocator
  int count_;
  int capacity_;
  int stopped_;
};

#endif
