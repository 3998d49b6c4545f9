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

// The block of a VoxPrtXMLBufferedStream, for the writer's block cursor.
struct VoxPrtLXMLBufferedBlock {
  static char* At(const VoxPrtXMLBufferedStream& stream) noexcept {
    return stream.block_ + (stream.size_ - stream.room_);
  }
  static char* End(const VoxPrtXMLBufferedStream& stream) noexcept { return stream.block_ + stream.size_; }
  static void AdvanceTo(VoxPrtXMLBufferedStream& stream, char* at) noexcept {
    stream.room_ = static_cast<int>(End(stream) - at);
  }
};

// The walk's steps are inlined into it: the output object then lives in
// registers rather than being read back from memory after every Write.
// The slow paths stay out of line, so that the fast ones stay short.
#if defined(__GNUC__)
#define VOXPRT_WRITER_STEP inline __attribute__((always_inline))
#define VOXPRT_WRITER_SLOW_PATH __attribute__((noinline))
#else
#define VOXPRT_WRITER_STEP inline
#define VOXPRT_WRITER_SLOW_PATH
#endif

namespace {

// The block of the library's save sink, likewise.
struct SaveSinkBlock {
  static char* At(const VoxPrtLXMLSaveSink& sink) noexcept { return sink.BlockAt(); }
  static char* End(const VoxPrtLXMLSaveSink& sink) noexcept { return sink.BlockEnd(); }
  static void AdvanceTo(VoxPrtLXMLSaveSink& sink, char* at) noexcept { sink.BlockAdvanceTo(at); }
};

// What the writer gives a caller's Write stays readable for the whole call,
// even when the Write (or a listener before it) replaces or removes that
// text, its attribute or its element. Names are interned and never freed;
// an Owned text is copied (one reference on its block) while its bytes are
// out; Slices are kept by holding their document buffer, once per buffer
// for the whole write rather than once per text.
class KeptBuffers {
 public:
  KeptBuffers() = default;
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;
  ~KeptBuffers() {
    for (VoxPrtLXMLBuffer* buffer : others_) buffer->Release();
    if (first_) first_->Release();
  }

  void Keep(VoxPrtLXMLBuffer* buffer) {
    if (buffer != last_) KeepOther(buffer);
  }

 private:
  void KeepOther(VoxPrtLXMLBuffer* buffer) {
    if (!first_) {
      buffer->AddRef();
      first_ = buffer;
    } else if (buffer != first_ && others_.insert(buffer).second) {
      buffer->AddRef();
    }
    last_ = buffer;
  }

  VoxPrtLXMLBuffer* first_ = nullptr;
  VoxPrtLXMLBuffer* last_ = nullptr;
  std::unordered_set<VoxPrtLXMLBuffer*> others_;
};

// The stored bytes of one text, readable while this object lives.
class TextBytes {
 public:
  TextBytes(const VoxPrtLXMLTextView& text, KeptBuffers& kept)
      : bytes_(text.Bytes()), length_(text.Length()) {
    if (VoxPrtLXMLBuffer* buffer = text.SliceBuffer()) {
      kept.Keep(buffer);
    } else if (text.GetKind() == VoxPrtLXMLText::kOwned) {
      owned_ = VoxPrtLXMLText::Share(text);
    }
  }

  const char* Bytes() const { return bytes_; }
  int Length() const { return length_; }

 private:
  const char* bytes_;
  int length_;
  VoxPrtLXMLText owned_;
};

// Whether any of the eight bytes of word equals the byte repeated in
// pattern: exact for "any", which is all that is asked.
inline std::uint64_t HasByte(std::uint64_t word, std::uint64_t pattern) noexcept {
  const std::uint64_t x = word ^ pattern;
  return (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
}

// A value that holds a double quote and no single quote is written between
// single quotes, so that it reads back whole; every other value between
// double quotes. Eight bytes at a time, the last word overlapping the one
// before; nothing outside the value is read.
VOXPRT_WRITER_STEP bool QuotesSingly(const char* bytes, std::size_t length) noexcept {
  constexpr std::uint64_t kDouble = 0x2222222222222222u;  // '"'
  std::uint64_t word;
  if (length >= 8) {
    // Double quotes first: values without one, nearly all, need no more.
    std::uint64_t doubles = 0;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
      std::memcpy(&word, bytes + at, 8);
      doubles |= HasByte(word, kDouble);
    }
    if (at < length) {
      std::memcpy(&word, bytes + length - 8, 8);
      doubles |= HasByte(word, kDouble);
    }
    return doubles != 0 && !std::memchr(bytes, '\'', length);
  }
  if (length >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + length - 4, 4);
    word = head | static_cast<std::uint64_t>(tail) << 32;
  } else if (length > 0) {
    // Bytes repeated fill the word: a repeat changes no "any".
    const std::uint64_t a = static_cast<unsigned char>(bytes[0]);
    const std::uint64_t b = static_cast<unsigned char>(bytes[length / 2]);
    const std::uint64_t c = static_cast<unsigned char>(bytes[length - 1]);
    word = (a | b << 8 | c << 16) * 0x0000000001000001u;
    word |= a << 48 | a << 56;
  } else {
    return false;
  }
  return HasByte(word, kDouble) != 0 && HasByte(word, 0x2727272727272727u) == 0;  // '\''
}

VOXPRT_WRITER_STEP bool QuotesSingly(const char* bytes, int length) noexcept {
  return bytes && QuotesSingly(bytes, static_cast<std::size_t>(length));
}

// True when the text written after a tag begins with a line end of its own.
// The reader keeps the newline the writer puts after a tag as the first byte
// of the text that follows; the writer then leaves its own out, so that what
// it wrote loads and saves back byte for byte instead of gaining a newline in
// front of every text on each round.
int BeginsLine(const VoxPrtLXMLTextView& text) {
  if (text.Length() == 0) return 0;
  const char first = text.Bytes()[0];
  return static_cast<int>(first == '\n') | static_cast<int>(first == '\r');
}

// Output into a caller's stream: one Write per literal, tag, name, value
// and text, each through the interface, each text kept readable while its
// bytes are out.
class CallOut {
 public:
  CallOut(VoxPrtXMLStream& stream, KeptBuffers& kept) : stream_(stream), kept_(kept) {}

  // "<" and element's tag (no Write for an Empty tag), read after the
  // first Write, which may have changed it.
  void OpenTag(const VoxPrtLXMLNode* element) {
    stream_.Write("<", 1);
    Name(element->Tag());
  }
  // Blank, name, equals sign and quote, value, quote. Both texts are kept
  // before the first Write: it may take the attribute out.
  void Attribute(const VoxPrtLXMLTextView& nameText, const VoxPrtLXMLTextView& valueText) {
    if (IsOwned(nameText) || IsOwned(valueText)) {
      const TextBytes name(nameText, kept_);
      const TextBytes value(valueText, kept_);
      AttributeWrites(name.Bytes(), name.Length(), value.Bytes(), value.Length());
      return;
    }
    // Names and Slices: a Slice's buffer is kept for the whole write.
    if (VoxPrtLXMLBuffer* buffer = nameText.SliceBuffer()) kept_.Keep(buffer);
    if (VoxPrtLXMLBuffer* buffer = valueText.SliceBuffer()) kept_.Keep(buffer);
    AttributeWrites(nameText.Bytes(), nameText.Length(), valueText.Bytes(), valueText.Length());
  }
  // The first length bytes of literal (at most its size).
  template <int N>
  void Literal(const char (&literal)[N], int length) {
    stream_.Write(literal, length);
  }
  // "</", element's tag, and ">\n" cut to newline + 1 bytes.
  void CloseTag(const VoxPrtLXMLNode* element, int newline) {
    stream_.Write("</", 2);
    Name(element->Tag());
    stream_.Write(">\n", 1 + newline);
  }
  // A content or tail text: one Write, of length 0 when it is empty. No
  // text holds a NUL, so the stored bytes are the C string GetCharPtr would
  // give.
  void CharacterData(const VoxPrtLXMLTextView& text) { Text(text, VoxPrtXMLEmptyString); }
  // Around caller code the writer runs itself (listeners): nothing to do.
  void Settle() noexcept {}
  void Resume() noexcept {}

 private:
  static bool IsOwned(const VoxPrtLXMLTextView& text) noexcept {
    return text.GetKind() == VoxPrtLXMLText::kOwned;
  }

  void AttributeWrites(const char* name, int nameLength, const char* value, int valueLength) {
    stream_.Write(" ", 1);
    if (name) stream_.Write(name, nameLength);
    const bool single = QuotesSingly(value, valueLength);
    stream_.Write(single ? "='" : "=\"", 2);
    if (value) stream_.Write(value, valueLength);
    stream_.Write(single ? "'" : "\"", 1);
  }
  // One Write with a text's bytes, the text kept meanwhile. An empty text:
  // a Write of length 0 with empty when it is not null (content and tails),
  // else with its own bytes when it has any (an empty Name), else none.
  void Text(const VoxPrtLXMLTextView& text, const char* empty) {
    const char* const bytes = text.Bytes();
    const int length = text.Length();
    if (VoxPrtLXMLBuffer* buffer = text.SliceBuffer()) {
      kept_.Keep(buffer);
      stream_.Write(bytes, length);
    } else if (IsOwned(text)) {
      const VoxPrtLXMLText hold = VoxPrtLXMLText::Share(text);
      stream_.Write(bytes, length);
    } else if (length > 0) {
      stream_.Write(bytes, length);
    } else if (empty) {
      stream_.Write(empty, 0);
    } else if (bytes) {  // an empty Name
      stream_.Write(bytes, 0);
    }
  }
  void Name(const VoxPrtLXMLTextView& text) { Text(text, nullptr); }

  VoxPrtXMLStream& stream_;
  KeptBuffers& kept_;
};

// length bytes (at most 16) in a few moves of fixed size, which overlap as
// needed and read nothing outside the piece.
inline void CopyShort(char* to, const char* from, std::size_t length) noexcept {
  if (length >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + length - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + length - 8, &tail, 8);
  } else if (length >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + length - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + length - 4, &tail, 4);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

inline char* Put(char* to, const char* from, std::size_t length) noexcept {
  if (length <= 16) {
    CopyShort(to, from, length);
  } else {
    std::memcpy(to, from, length);
  }
  return to + length;
}

// The sink's own Write, called where its inline part is of no use.
VOXPRT_WRITER_SLOW_PATH void WriteThroughInterface(VoxPrtXMLStream& sink, const char* bytes,
                                                   std::size_t length) {
  sink.Write(bytes, static_cast<int>(length));
}

// Output into the block of one of the library's own gathering sinks: the
// pieces of a tag, an attribute or an end tag are copied straight in after
// one check of the room for all of them. The cursor lives here, in
// registers, and goes back to the sink (Settle) before anything else can
// use it: the sink's own Write, for what does not fit, and caller code. A
// sink whose Write may run caller code (a buffered stream passing a block
// to its target) gets kept: the texts are kept then, as for a caller's
// stream; the save sink runs none and keeps nothing.
template <class Sink, class Block>
class BlockOut {
 public:
  BlockOut(Sink& sink, KeptBuffers* kept) noexcept : sink_(sink), kept_(kept) { Resume(); }

  VOXPRT_WRITER_STEP void OpenTag(const VoxPrtLXMLNode* element) {
    const VoxPrtLXMLTextView tag = element->Tag();
    const char* const bytes = tag.Bytes();
    const std::size_t length = static_cast<std::size_t>(tag.Length());
    if (Fits(length + 1)) {
      *at_ = '<';
      at_ = Put(at_ + 1, bytes, length);
      return;
    }
    // The tag as it is after that Write, which may have run caller code.
    Call("<", 1);
    const VoxPrtLXMLTextView now = element->Tag();
    Piece(now.Bytes(), static_cast<std::size_t>(now.Length()), &now);
  }
  VOXPRT_WRITER_STEP void Attribute(const VoxPrtLXMLTextView& nameText, const VoxPrtLXMLTextView& valueText) {
    const char* const name = nameText.Bytes();
    const std::size_t nameLength = static_cast<std::size_t>(nameText.Length());
    const char* const value = valueText.Bytes();
    const std::size_t valueLength = static_cast<std::size_t>(valueText.Length());
    const bool single = value && QuotesSingly(value, valueLength);
    if (Fits(nameLength + valueLength + 4)) {
      *at_ = ' ';
      at_ = Put(at_ + 1, name, nameLength);
      at_[0] = '=';
      at_[1] = single ? '\'' : '"';
      at_ = Put(at_ + 2, value, valueLength);
      *at_++ = single ? '\'' : '"';
      return;
    }
    // The sink's Write may run caller code, which may take the attribute
    // out: both texts are kept before the first one.
    if (kept_) {
      const TextBytes keptName(nameText, *kept_);
      const TextBytes keptValue(valueText, *kept_);
      AttributePieces(name, nameLength, value, valueLength, single);
    } else {
      AttributePieces(name, nameLength, value, valueLength, single);
    }
  }
  template <int N>
  VOXPRT_WRITER_STEP void Literal(const char (&literal)[N], int length) {
    // The whole literal is copied when it fits, the cursor moved by length.
    if (Fits(N - 1)) {
      std::memcpy(at_, literal, N - 1);
      at_ += length;
      return;
    }
    Call(literal, static_cast<std::size_t>(length));
  }
  VOXPRT_WRITER_STEP void CloseTag(const VoxPrtLXMLNode* element, int newline) {
    const VoxPrtLXMLTextView tag = element->Tag();
    const char* const bytes = tag.Bytes();
    const std::size_t length = static_cast<std::size_t>(tag.Length());
    if (Fits(length + 4)) {
      at_[0] = '<';
      at_[1] = '/';
      at_ = Put(at_ + 2, bytes, length);
      at_[0] = '>';
      at_[1] = '\n';
      at_ += 1 + newline;
      return;
    }
    Call("</", 2);
    const VoxPrtLXMLTextView now = element->Tag();  // as it is after that Write
    Piece(now.Bytes(), static_cast<std::size_t>(now.Length()), &now);
    Call(">\n", static_cast<std::size_t>(1 + newline));
  }
  VOXPRT_WRITER_STEP void CharacterData(const VoxPrtLXMLTextView& text) {
    Piece(text.Bytes(), static_cast<std::size_t>(text.Length()), &text);
  }

  // The cursor back to the sink, before caller code runs or the sink is
  // used otherwise; and from it again afterwards.
  VOXPRT_WRITER_STEP void Settle() noexcept { Block::AdvanceTo(sink_, at_); }
  VOXPRT_WRITER_STEP void Resume() noexcept {
    at_ = Block::At(sink_);
    end_ = Block::End(sink_);
  }

 private:
  bool Fits(std::size_t length) const noexcept { return length <= static_cast<std::size_t>(end_ - at_); }

  VOXPRT_WRITER_STEP void AttributePieces(const char* name, std::size_t nameLength, const char* value,
                                          std::size_t valueLength, bool single) {
    Piece(" ", 1, nullptr);
    Piece(name, nameLength, nullptr);
    Piece(single ? "='" : "=\"", 2, nullptr);
    Piece(value, valueLength, nullptr);
    Piece(single ? "'" : "\"", 1, nullptr);
  }

  // One piece; text: the text the bytes belong to, kept when the sink's
  // Write is called for them (null: bytes that stay, or are kept already).
  VOXPRT_WRITER_STEP void Piece(const char* bytes, std::size_t length, const VoxPrtLXMLTextView* text) {
    if (Fits(length)) {
      at_ = Put(at_, bytes, length);
    } else if (text && kept_) {
      const TextBytes kept(*text, *kept_);
      Call(bytes, length);
    } else {
      Call(bytes, length);
    }
  }
  // The sink's Write, for bytes that do not fit (none for length 0). Out
  // of line and given the cursor rather than this object, whose fields can
  // then stay in registers.
  VOXPRT_WRITER_STEP void Call(const char* bytes, std::size_t length) {
    if (length == 0) return;
    const Cursor cursor = Spill(sink_, at_, bytes, length);
    at_ = cursor.at;
    end_ = cursor.end;
  }
  struct Cursor {
    char* at;
    char* end;
  };
  static VOXPRT_WRITER_SLOW_PATH Cursor Spill(Sink& sink, char* at, const char* bytes, std::size_t length) {
    Block::AdvanceTo(sink, at);
    WriteThroughInterface(sink, bytes, length);
    return Cursor{Block::At(sink), Block::End(sink)};
  }

  Sink& sink_;
  KeptBuffers* const kept_;
  char* at_;
  char* end_;
};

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
VOXPRT_WRITER_STEP void WriteAttributes(const VoxPrtLXMLNode* element, Out& out)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  const VoxPrtLXMLAttr* before = nullptr;
  for (const VoxPrtLXMLAttr* attr = element->FirstAttr(); attr;) {
    const std::uint32_t removals = VoxPrtLXMLAttrRemovals.load(std::memory_order_relaxed);
    const VoxPrtLXMLAttr* const followedBy = attr->NextAttr();
    out.Attribute(attr->Name(), attr->Value());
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

// Writes the start tag and its attributes, runs the listeners and decides on
// the form. Returns false for "/>" (nothing left to write for the element);
// otherwise the content has been written and the children are next. tailed:
// the element's tail text is written after it (every element but the one
// the write started from). The newline is left out by the length of the one
// call, without a branch: whether a text begins a line is not predictable.
template <class Out>
VOXPRT_WRITER_STEP bool OpenElement(VoxPrtLXMLNode* element, bool tailed, Out& out)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  out.OpenTag(element);
  WriteAttributes(element, out);
  bool hasChild;
  if (element->HasListeners()) {
    out.Settle();
    hasChild = element->NotifyAndGetFirstNode() != nullptr;
    out.Resume();
  } else {
    hasChild = element->NotifyAndGetFirstNode() != nullptr;
  }
  if (element->FirstContent().Length() == 0 && !hasChild) {
    out.Literal("/>\n", 3 - (static_cast<int>(tailed) & BeginsLine(element->NodeContent())));
    return false;
  }
  out.Literal(">\n", 2 - BeginsLine(element->FirstContent()));
  out.CharacterData(element->FirstContent());
  return true;
}

template <class Out>
VOXPRT_WRITER_STEP void CloseElement(VoxPrtLXMLNode* element, bool tailed, Out& out) {
  out.CloseTag(element, 1 - (static_cast<int>(tailed) & BeginsLine(element->NodeContent())));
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
// stream throws. A write in shared mode needs none: nothing is let go until
// it ends.
class DeferringScope {
 public:
  DeferringScope() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) { VoxPrtLXMLNode::BeginDeferring(); }
  ~DeferringScope() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) { VoxPrtLXMLNode::EndDeferring(); }
  DeferringScope(const DeferringScope&) = delete;
  DeferringScope& operator=(const DeferringScope&) = delete;
};

template <class Out>
VOXPRT_WRITER_STEP void WriteTree(VoxPrtLXMLNode* root, Out& out) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  // Same calls, in the same order, as writing each child by recursion. A
  // listener may drop the last handle on the root or on anything below it;
  // the caller's deferring scope keeps every such record until the write
  // returns. The children are read through the walks only after the last
  // call that could run caller code.
  if (!OpenElement(root, false, out)) return;
  // The frames through a pointer of the walk's own, which stays in a
  // register across the Writes (the vector's fields would be read back).
  std::vector<OpenFrame> open(64);
  OpenFrame* frames = open.data();
  std::size_t depth = 0;
  frames[depth++] = OpenFrame{root, VoxPrtLXMLChildWalk{}};
  for (;;) {
    OpenFrame& frame = frames[depth - 1];
    VoxPrtLXMLNode* const child = frame.walk.Next(frame.element);
    if (child) {
      frame.walk.Take(child, false);
      if (OpenElement(child, true, out)) {
        if (depth == open.size()) {
          out.Settle();  // what is copied stays the sink's if this throws
          open.resize(depth * 2);
          frames = open.data();
          out.Resume();
        }
        frames[depth++] = OpenFrame{child, VoxPrtLXMLChildWalk{}};
        continue;
      }
    } else {
      CloseElement(frame.element, depth > 1, out);
      if (--depth == 0) break;
    }
    // The finished child's tail text; the walk of its parent goes on.
    out.CharacterData(frames[depth - 1].walk.taken->NodeContent());
  }
}

// Into the block of a gathering sink, the cursor handed back at the end.
template <class Sink, class Block>
void WriteTreeToBlock(VoxPrtLXMLNode* root, Sink& sink, KeptBuffers* kept)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  BlockOut<Sink, Block> out(sink, kept);
  WriteTree(root, out);
  out.Settle();
}

}  // namespace

int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtXMLStream& stream) {
  const DeferringScope deferring;
  KeptBuffers kept;
  // The gathering sink is written into directly: each piece is a copy into
  // its block instead of a call. Its target is caller code, reached when a
  // piece does not fit: the texts are kept for those calls.
  if (auto* buffered = dynamic_cast<VoxPrtXMLBufferedStream*>(&stream)) {
    WriteTreeToBlock<VoxPrtXMLBufferedStream, VoxPrtLXMLBufferedBlock>(root, *buffered, &kept);
    return 0;
  }
  CallOut out(stream, kept);
  WriteTree(root, out);
  return 0;
}

// The save sink runs no caller code: nothing is kept; listeners may run, so
// the write is still a deferring walk.
int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtLXMLSaveSink& sink) {
  const DeferringScope deferring;
  WriteTreeToBlock<VoxPrtLXMLSaveSink, SaveSinkBlock>(root, sink, nullptr);
  return 0;
}

// The analysis cannot see that, with no listener anywhere, the walk calls
// nothing that needs the lock exclusively: the listener step reads a flag
// that is clear, and the walk's uncounted steps change only the walk. A
// write in shared mode takes no reference and keeps no buffer: no caller
// code runs and nothing can change or let go a text until it ends.
int VoxPrtLXMLWriteElementShared(VoxPrtLXMLNode* root,
                                 VoxPrtLXMLSaveSink& sink) VOXPRT_NO_THREAD_SAFETY_ANALYSIS {
  WriteTreeToBlock<VoxPrtLXMLSaveSink, SaveSinkBlock>(root, sink, nullptr);
  return 0;
}
