// Shared test helpers.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "NodeAccess.h"
#include "Sizing.h"

namespace voxtest {

std::string Repeat(const std::string& piece, long times) {
  std::string out;
  // A negative count is clamped before the cast, which would otherwise turn it into a huge size
  // and make reserve throw; the loop then adds nothing, so the result is empty.
  out.reserve(piece.size() * static_cast<std::size_t>(times > 0 ? times : 0));
  for (long i = 0; i < times; ++i) out += piece;
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that failed to open yields no characters, so a missing file and an empty one both give
  // "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int CountingStream::Write(const char* data, int length) {
  // The length test keeps a negative length from becoming a huge size for memchr. One call holding
  // three NULs still adds 1.
  if (length > 0 && std::memchr(data, '\0', static_cast<std::size_t>(length))) ++nulBytes;
  bytes += length;
  ++calls;
  return length;
}

int RecordingStream::Write(const char* data, int length) {
  calls.emplace_back(data, static_cast<std::size_t>(length));
  return length;
}

std::string RecordingStream::Text() const {
  std::string text;
  for (const std::string& call : calls) text += call;
  return text;
}

std::vector<int> RecordingStream::Lengths() const {
  std::vector<int> lengths;
  for (const std::string& call : calls) lengths.push_back(static_cast<int>(call.size()));
  return lengths;
}

int FailingStream::Write(const char* data, int length) {
  // With a budget of 10, writes of 6 and 6 accept 6 and then 4, and later ones return 0, so a
  // failure can fall in the middle of a piece.
  if (length > budget_) length = budget_;
  if (length < 0) length = 0;
  written.append(data, static_cast<std::size_t>(length));
  budget_ -= length;
  return length;
}

void ActionListener::Notify(VoxPrtXMLNode& node) {
  ++calls;
  if (action_) action_(node);
}

int ActionStream::Write(const char* data, int length) {
  // Taken before this call is recorded, so the first Write has index 0.
  const int index = static_cast<int>(calls.size());
  // In this mode data is read only after the action returns, so the action gets a run of '?' of
  // the same length.
  if (actFirst_) {
    // Only the length is known before the bytes are taken.
    if (action_) action_(index, std::string(static_cast<std::size_t>(length), '?'));
    return RecordingStream::Write(data, length);
  }
  RecordingStream::Write(data, length);
  if (action_) action_(index, calls.back());
  return length;
}

long long WrittenSize(const VoxPrtXMLNode& node) {
  CountingStream stream;
  node.Stream(stream);
  EXPECT_EQ(0, stream.nulBytes);
  return stream.bytes;
}

long ChainDepth(const VoxPrtXMLNode& node) {
  long depth = 0;
  // Moves one handle down in a loop, so stack use does not grow with depth. A root with a child
  // and a grandchild gives 3.
  for (VoxPrtXMLNode at = node; !at.IsNull();) {
    ++depth;
    void* cursor = at.GetFirstNode();
    at = at.GetNextNode(cursor);
  }
  return depth;
}

VoxPrtXMLNode Descend(VoxPrtXMLNode node, long depth) {
  for (long i = 0; i < depth && !node.IsNull(); ++i) {
    void* cursor = node.GetFirstNode();
    node = node.GetNextNode(cursor);
  }
  return node;
}

VoxPrtXMLNode ItemTree(int children) {
  VoxPrtXMLNode root("root");
  for (int i = 0; i < children; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttrInt("n", i);
    item.SetFirstContent("some text that makes the file larger than the limit");
    root.AddNode(item);
  }
  return root;
}

void OnSmallStack(std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(0, pthread_attr_init(&attributes));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, SmallStackBytes()));
  pthread_t thread;
  // Without captures the lambda converts to the plain function pointer pthread_create takes, so
  // work travels through the argument.
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, run, &work);
  // Destroyed before the check, because ASSERT_EQ returns at once on failure; a thread already
  // created is unaffected.
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(0, created);
  // The thread uses work through a pointer to this function's parameter, so the join must come
  // before returning.
  pthread_join(thread, nullptr);
}

VoxPrtXMLNode ChainBuiltBottomUp(long depth, const char* tag) {
  VoxPrtXMLNode chain(tag);
  // Starts at 1 because chain already holds one element: depth 3 adds two parents, and depth 0
  // still gives one element.
  for (long level = 1; level < depth; ++level) {
    VoxPrtXMLNode parent(tag);
    parent.AddNode(chain);
    chain = std::move(parent);
  }
  return chain;
}

VoxPrtXMLNode ChainBuiltTopDown(long depth, const char* tag) {
  VoxPrtXMLNode top(tag);
  // Both handles refer to one element, so what is added through tip appears under top.
  VoxPrtXMLNode tip = top;
  for (long level = 1; level < depth; ++level) {
    VoxPrtXMLNode next(tag);
    tip.AddNode(next);
    tip = next;
  }
  return top;
}

std::string Written(const VoxPrtXMLNode& node) {
  RecordingStream stream;
  node.Stream(stream);
  return stream.Text();
}

std::string ChildTags(const VoxPrtXMLNode& node) {
  std::string tags;
  void* cursor = node.GetFirstNode();
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
       child = node.GetNextNode(cursor)) {
    if (!tags.empty()) tags += ",";
    tags += child.GetTag();
  }
  return tags;
}

int ChildCount(const VoxPrtXMLNode& node) {
  int count = 0;
  void* cursor = node.GetFirstNode();
  while (!node.GetNextNode(cursor).IsNull()) ++count;
  return count;
}

void TakeOut(VoxPrtXMLNode node) { node.GetFather().RemoveNode(node); }

VoxPrtXMLNode NextSibling(const VoxPrtXMLNode& node) {
  // Stays alive until the returned handle has been built, so reading the record and wrapping its
  // sibling both happen under the hold.
  VoxPrtXMLTreeLockHolder hold;
  return VoxPrtXMLNode(VoxPrtLXMLNodeAccess::Record(node)->Next());
}

VoxPrtXMLNode ChildAt(const VoxPrtXMLNode& node, int index) {
  void* cursor = node.GetFirstNode();
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
       child = node.GetNextNode(cursor)) {
    // Compares, then decrements: index 2 is tested as 2, 1, 0 and returns the third child. An
    // index past the end runs out of children and gives the null handle.
    if (index-- == 0) return child;
  }
  return VoxPrtXMLNode();
}

std::string MakeTempDir() {
  // A TMPDIR that is set but empty counts as unset.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/voxprt-test-XXXXXX";
  // mkdtemp replaces the trailing X's in place, so it needs a writable buffer, and its result
  // points into pattern; the return copies it, or gives "" on failure.
  char* made = mkdtemp(&pattern[0]);
  return made ? std::string(made) : std::string();
}

}  // namespace voxtest
