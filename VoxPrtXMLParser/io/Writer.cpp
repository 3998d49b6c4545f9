// The element writer, iterative over an explicit stack of open elements.
#include "Writer.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "ChildWalk.h"
#include "SaveSink.h"
#include "VoxPrtXMLBufferedStream.h"

const char VoxPrtXMLDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

namespace {

// What the writer gives a Write stays readable for the whole call, even when
// the Write (or a listener before it) replaces or removes that text, its
// attribute or its element. Names are interned and never freed; an Owned text
// is copied (one reference on its block) while its bytes are out; Slices are
// kept by holding their document buffer, once per buffer for the whole write
// rather than once per text.
// A write under the lock in shared mode keeps nothing: no caller code runs
// and nothing can change or let go a text until it ends, and the counts
// keeping would change are not for shared holders to change.
class KeptBuffers {
 public:
  explicit KeptBuffers(bool keep) : keep_(keep) {}
  bool Keeps() const noexcept { return keep_; }
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;
  ~KeptBuffers() {
    for (VoxPrtLXMLBuffer* buffer : others_) buffer->Release();
    if (first_) first_->Release();
  }

  void Keep(VoxPrtLXMLBuffer* buffer) {
    if (!keep_ || buffer == last_) return;
    if (!first_) {
      buffer->AddRef();
      first_ = buffer;
    } else if (buffer != first_ && others_.insert(buffer).second) {
      buffer->AddRef();
    }
    last_ = buffer;
  }

 private:
  const bool keep_;
  VoxPrtLXMLBuffer* first_ = nullptr;
  VoxPrtLXMLBuffer* last_ = nullptr;
  std::unordered_set<VoxPrtLXMLBuffer*> others_;
};

// The stored bytes of one text, readable while this object lives.
class TextBytes {
 public:
  TextBytes(const VoxPrtLXMLText& text, KeptBuffers& kept) : bytes_(text.Bytes()), length_(text.Length()) {
    if (!kept.Keeps()) return;
    if (VoxPrtLXMLBuffer* buffer = text.SliceBuffer()) {
      kept.Keep(buffer);
    } else if (text.GetKind() == VoxPrtLXMLText::kOwned) {
      owned_ = text;
    }
  }

  const char* Bytes() const { return bytes_; }
  int Length() const { return length_; }

  // A tag, attribute name or value: one Write, none for an Empty text (an
  // empty Name is written, with length 0).
  template <class Out>
  void Write(Out& stream) const {
    if (bytes_) stream.Write(bytes_, length_);
  }
  // A content or tail text: one Write, of length 0 when it is empty. No text
  // holds a NUL, so the stored bytes are the C string GetCharPtr would give.
  template <class Out>
  void WriteCharacterData(Out& stream) const {
    if (length_ > 0) {
      stream.Write(bytes_, length_);
    } else {
      stream.Write(VoxPrtXMLEmptyString, 0);
    }
  }

 private:
  const char* bytes_;
  int length_;
  VoxPrtLXMLText owned_;
};

// A value that holds a double quote and no single quote is written between
// single quotes, so that it reads back whole; every other value between
// double quotes.
bool QuotesSingly(const TextBytes& value) {
  const char* bytes = value.Bytes();
  const std::size_t length = static_cast<std::size_t>(value.Length());
  if (!bytes) return false;
  if (length <= 32) {  // most values: a loop costs less than a library call
    bool doubleQuote = false;
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] == '\'') return false;
      doubleQuote |= bytes[i] == '"';
    }
    return doubleQuote;
  }
  return std::memchr(bytes, '"', length) && !std::memchr(bytes, '\'', length);
}

// One attribute: blank, name, equals sign and quote, value, quote.
template <class Out>
void WriteAttribute(const TextBytes& name, const TextBytes& value, Out& stream) {
  stream.Write(" ", 1);
  name.Write(stream);
  const bool single = QuotesSingly(value);
  stream.Write(single ? "='" : "=\"", 2);
  value.Write(stream);
  stream.Write(single ? "'" : "\"", 1);
}

bool HasAttr(const VoxPrtLXMLNode* element, const VoxPrtLXMLAttr* wanted) {
  for (const VoxPrtLXMLAttr* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    if (attr == wanted) return true;
  }
  return false;
}

// The start tag's attributes, each as it is when the writer reaches it. A
// Write may add and remove attributes, and the writer then moves on by the
// rule it follows for children (VoxPrtLXMLChildWalk): after the attribute
// just written, its next one as it is now; when it was removed, the one that
// followed it; when that one is gone too, whatever follows the one written
// before (or the first). Attribute records are not counted, so the writer
// learns whether any was removed from VoxPrtLXMLAttrRemovals and only then
// looks its records up, by address, before it reads them again.
template <class Out>
void WriteAttributes(const VoxPrtLXMLNode* element, Out& stream, KeptBuffers& kept)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  const VoxPrtLXMLAttr* before = nullptr;
  for (const VoxPrtLXMLAttr* attr = element->FirstAttr(); attr;) {
    const std::uint32_t removals = VoxPrtLXMLAttrRemovals.load(std::memory_order_relaxed);
    const VoxPrtLXMLAttr* const followedBy = attr->NextAttr();
    {
      const TextBytes name(attr->Name(), kept);
      const TextBytes value(attr->Value(), kept);
      WriteAttribute(name, value, stream);
    }
    const VoxPrtLXMLAttr* next;
    if (VoxPrtLXMLAttrRemovals.load(std::memory_order_relaxed) == removals || HasAttr(element, attr)) {
      next = attr->NextAttr();
    } else if (followedBy && HasAttr(element, followedBy)) {
      next = followedBy;
    } else if (!before) {
      next = element->FirstAttr();
    } else {
      next = HasAttr(element, before) ? before->NextAttr() : nullptr;
    }
    before = attr;
    attr = next;
  }
}

// True when the text written after a tag begins with a line end of its own.
// The reader keeps the newline the writer puts after a tag as the first byte
// of the text that follows; the writer then leaves its own out, so that what
// it wrote loads and saves back byte for byte instead of gaining a newline in
// front of every text on each round.
int BeginsLine(const VoxPrtLXMLText& text) {
  if (text.Length() == 0) return 0;
  const char first = text.Bytes()[0];
  return static_cast<int>(first == '\n') | static_cast<int>(first == '\r');
}

// Writes the start tag and its attributes, runs the listeners and decides on
// the form. Returns false for "/>" (nothing left to write for the element);
// otherwise the content has been written and the children are next. tailed:
// the element's tail text is written after it (every element but the one
// the write started from). The newline is left out by the length of the one
// call, without a branch: whether a text begins a line is not predictable.
template <class Out>
bool OpenElement(VoxPrtLXMLNode* element, bool tailed, Out& stream, KeptBuffers& kept)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  stream.Write("<", 1);
  TextBytes(element->Tag(), kept).Write(stream);
  WriteAttributes(element, stream, kept);
  const bool hasChild = element->NotifyAndGetFirstNode() != nullptr;
  if (element->FirstContent().Length() == 0 && !hasChild) {
    stream.Write("/>\n", 3 - (static_cast<int>(tailed) & BeginsLine(element->NodeContent())));
    return false;
  }
  stream.Write(">\n", 2 - BeginsLine(element->FirstContent()));
  TextBytes(element->FirstContent(), kept).WriteCharacterData(stream);
  return true;
}

template <class Out>
void CloseElement(VoxPrtLXMLNode* element, bool tailed, Out& stream, KeptBuffers& kept) {
  stream.Write("</", 2);
  TextBytes(element->Tag(), kept).Write(stream);
  stream.Write(">\n", 2 - (static_cast<int>(tailed) & BeginsLine(element->NodeContent())));
}

// An element whose children are being written, and where the walk of its
// children stands. The writer takes no reference on either: it runs as a
// deferring walk (VoxPrtLXMLNode::BeginDeferring), so whatever a listener or
// the stream lets go stays readable until the write is over.
struct OpenFrame {
  VoxPrtLXMLNode* element;
  VoxPrtLXMLChildWalk walk;
};

// The write's span as a deferring walk; ends it also when a listener or the
// stream throws.
// A write in shared mode needs none: nothing is let go until it ends.
class DeferringScope {
 public:
  explicit DeferringScope(bool defer) noexcept : defer_(defer) {
    if (defer_) VoxPrtLXMLNode::BeginDeferring();
  }
  ~DeferringScope() {
    if (defer_) VoxPrtLXMLNode::EndDeferring();
  }
  DeferringScope(const DeferringScope&) = delete;
  DeferringScope& operator=(const DeferringScope&) = delete;

 private:
  const bool defer_;
};

template <class Out>
int WriteTree(VoxPrtLXMLNode* root, Out& stream, bool exclusive = true) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  // Same calls, in the same order, as writing each child by recursion. A
  // listener may drop the last handle on the root or on anything below it;
  // the deferring scope keeps every such record until the write returns. The
  // children are read through the walks only after the last call that could
  // run caller code.
  const DeferringScope deferring(exclusive);
  KeptBuffers kept(exclusive);
  if (!OpenElement(root, false, stream, kept)) return 0;
  std::vector<OpenFrame> open;
  open.reserve(64);
  open.push_back(OpenFrame{root, VoxPrtLXMLChildWalk{}});
  for (;;) {
    OpenFrame& frame = open.back();
    VoxPrtLXMLNode* const child = frame.walk.Next(frame.element);
    if (child) {
      frame.walk.Take(child, false);
      if (OpenElement(child, true, stream, kept)) {
        open.push_back(OpenFrame{child, VoxPrtLXMLChildWalk{}});
        continue;
      }
    } else {
      CloseElement(frame.element, open.size() > 1, stream, kept);
      open.pop_back();
      if (open.empty()) break;
    }
    // The finished child's tail text; the walk of its parent goes on.
    TextBytes(open.back().walk.taken->NodeContent(), kept).WriteCharacterData(stream);
  }
  return 0;
}

}  // namespace

int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtXMLStream& stream) {
  // The gathering sink (final, its Write inline) is written into directly:
  // each piece is a copy into its block instead of a call.
  if (auto* buffered = dynamic_cast<VoxPrtXMLBufferedStream*>(&stream)) return WriteTree(root, *buffered);
  return WriteTree(root, stream);
}

int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtLXMLSaveSink& sink) { return WriteTree(root, sink); }

// The analysis cannot see that, with no listener anywhere, the walk calls
// nothing that needs the lock exclusively: the listener step reads a flag
// that is clear, and the walk's uncounted steps change only the walk.
int VoxPrtLXMLWriteElementShared(VoxPrtLXMLNode* root,
                                 VoxPrtLXMLSaveSink& sink) VOXPRT_NO_THREAD_SAFETY_ANALYSIS {
  return WriteTree(root, sink, false);
}
