// Shared test helpers.
#include "TestSupport.h"

#include <cstdlib>
#include <string>

namespace voxtest {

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
  const int index = static_cast<int>(calls.size());
  if (actFirst_) {
    // Only the length is known before the bytes are taken.
    if (action_) action_(index, std::string(static_cast<std::size_t>(length), '?'));
    return RecordingStream::Write(data, length);
  }
  RecordingStream::Write(data, length);
  if (action_) action_(index, calls.back());
  return length;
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

VoxPrtXMLNode ChildAt(const VoxPrtXMLNode& node, int index) {
  void* cursor = node.GetFirstNode();
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
       child = node.GetNextNode(cursor)) {
    if (index-- == 0) return child;
  }
  return VoxPrtXMLNode();
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/voxprt-test-XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  return made ? std::string(made) : std::string();
}

}  // namespace voxtest
