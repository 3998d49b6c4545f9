// The element writer, iterative over an explicit stack of open elements.
#include "Writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "ChildWalk.h"

const char VoxPrtXMLDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

namespace {

// Every text is written from a copy of the text value, which holds its own
// reference on the bytes: a Write that replaces or removes the text it is
// given (or the attribute or element it belongs to) cannot free them under
// the stream.

// A tag, attribute name or value: one Write with the stored bytes, none for
// an Empty text.
void WriteText(VoxPrtLXMLText text, VoxPrtXMLStream& stream) { text.WriteTo(stream); }

// A content or tail text: one Write, of length 0 when it is empty. Written
// in place, so that a Slice stays a Slice; as a C string, up to its first
// NUL, which a text read from a file may hold.
void WriteCharacterData(VoxPrtLXMLText text, VoxPrtXMLStream& stream) {
  const char* bytes = text.Bytes();
  int length = text.Length();
  if (!bytes || length == 0) {
    stream.Write(VoxPrtXMLEmptyString, 0);
    return;
  }
  const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(length));
  if (nul) length = static_cast<int>(static_cast<const char*>(nul) - bytes);
  stream.Write(bytes, length);
}

// One attribute: blank, name, equals sign and quote, value, quote.
void WriteAttribute(const VoxPrtLXMLText& name, const VoxPrtLXMLText& value, VoxPrtXMLStream& stream) {
  stream.Write(" ", 1);
  WriteText(name, stream);
  stream.Write("=\"", 2);
  WriteText(value, stream);
  stream.Write("\"", 1);
}

// The start tag's attributes as they are when the writer reaches the
// element. A Write may remove or add attributes; the list is therefore read
// once, into copies of the texts, before the first Write. The first few
// copies live on the stack, constructed only as needed.
class AttributeSnapshot {
 public:
  explicit AttributeSnapshot(const VoxPrtLXMLNode* element) {
    for (const VoxPrtLXMLAttr* attr = element->firstAttr; attr; attr = attr->nextAttr) {
      if (inlineCount_ < kInline) {
        new (&inline_[inlineCount_]) Pair{attr->name, attr->value};
        ++inlineCount_;
      } else {
        more_.push_back(Pair{attr->name, attr->value});
      }
    }
  }
  ~AttributeSnapshot() {
    for (int index = 0; index < inlineCount_; ++index) At(index).~Pair();
  }
  AttributeSnapshot(const AttributeSnapshot&) = delete;
  AttributeSnapshot& operator=(const AttributeSnapshot&) = delete;

  void WriteTo(VoxPrtXMLStream& stream) const {
    for (int index = 0; index < inlineCount_; ++index) WriteAttribute(At(index).name, At(index).value, stream);
    for (const Pair& pair : more_) WriteAttribute(pair.name, pair.value, stream);
  }

 private:
  struct Pair {
    VoxPrtLXMLText name;
    VoxPrtLXMLText value;
  };
  struct alignas(Pair) Slot {
    unsigned char bytes[sizeof(Pair)];
  };
  static constexpr int kInline = 8;

  Pair& At(int index) const { return *std::launder(reinterpret_cast<Pair*>(&inline_[index])); }

  mutable Slot inline_[kInline];
  int inlineCount_ = 0;
  std::vector<Pair> more_;
};

// Writes the start tag and its attributes, runs the listeners and decides on
// the form. Returns false for "/>" (nothing left to write for the element);
// otherwise the content has been written and the children are next.
bool OpenElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream) {
  stream.Write("<", 1);
  WriteText(element->tag, stream);
  if (element->firstAttr) AttributeSnapshot(element).WriteTo(stream);
  const bool hasChild = element->NotifyAndGetFirstNode() != nullptr;
  if (element->firstContent.Length() == 0 && !hasChild) {
    stream.Write("/>\n", 3);
    return false;
  }
  stream.Write(">\n", 2);
  WriteCharacterData(element->firstContent, stream);
  return true;
}

void CloseElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream) {
  stream.Write("</", 2);
  WriteText(element->tag, stream);
  stream.Write(">\n", 2);
}

// An element whose children are being written. It holds a reference on the
// element and, through its walk, on the children the walk may move to.
struct OpenFrame {
  VoxPrtLXMLNode* element;
  VoxPrtLXMLChildWalk walk;
};

// The open elements, innermost last. Lets go of every reference also when a
// listener or the stream throws.
class OpenElements {
 public:
  OpenElements() = default;
  OpenElements(const OpenElements&) = delete;
  OpenElements& operator=(const OpenElements&) = delete;
  ~OpenElements() {
    while (!frames_.empty()) Pop();
  }

  bool Empty() const { return frames_.empty(); }
  OpenFrame& Top() { return frames_.back(); }

  void Push(VoxPrtLXMLNode* element) {
    frames_.push_back(OpenFrame{element, VoxPrtLXMLChildWalk{}});
    element->AddRef();
  }
  void Pop() noexcept {
    OpenFrame& frame = frames_.back();
    frame.walk.Drop(true);
    VoxPrtLXMLNode* const element = frame.element;
    frames_.pop_back();
    element->Release();
  }

 private:
  std::vector<OpenFrame> frames_;
};

}  // namespace

int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtXMLStream& stream) {
  // Same calls, in the same order, as writing each child by recursion. The
  // root is held for the whole call: a listener may drop the last handle on
  // it. The children are read through the walks only after the last call
  // that could run caller code.
  const VoxPrtLXMLNodeHold holdRoot(root);
  if (!OpenElement(root, stream)) return 0;
  OpenElements open;
  open.Push(root);
  for (;;) {
    OpenFrame& frame = open.Top();
    VoxPrtLXMLNode* const child = frame.walk.Next(frame.element);
    if (child) {
      frame.walk.Take(child, true);
      if (OpenElement(child, stream)) {
        open.Push(child);
        continue;
      }
    } else {
      CloseElement(frame.element, stream);
      open.Pop();
      if (open.Empty()) break;
    }
    // The finished child's tail text; the walk of its parent goes on.
    WriteCharacterData(open.Top().walk.taken->nodeContent, stream);
  }
  return 0;
}
