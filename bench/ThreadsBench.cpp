// Documents per second from 1 to 16 threads: each thread loading and walking
// documents of its own, and all threads walking one shared, read-mostly
// document; pugixml beside each for reference. Also seven threads on
// documents of their own with and without an eighth that edits and saves
// another document.
//
// A walk visits every element through the public API (child cursors, one
// attribute read per element). Documents per second is items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DocumentGenerator.h"
#include "VoxPrtXML.h"

#ifdef VOXBENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

constexpr std::size_t kDocumentBytes = 5u << 20;

const std::string& Document() {
  static const std::string text = voxbench::GenerateDocument(voxbench::DocumentShape::kOrdinary, kDocumentBytes);
  return text;
}

// Depth first through handles with one cursor per open level (any non-null
// handle advances a cursor, so the root's serves every level).
std::uint64_t WalkTree(const VoxPrtXMLNode& root) {
  std::uint64_t checksum = 1;
  std::vector<void*> cursors;
  if (void* first = root.GetFirstNode()) cursors.push_back(first);
  while (!cursors.empty()) {
    VoxPrtXMLNode child = root.GetNextNode(cursors.back());
    if (child.IsNull()) {
      cursors.pop_back();
      continue;
    }
    if (const char* id = child.GetAttr("id", nullptr)) checksum += static_cast<unsigned char>(id[0]);
    ++checksum;
    if (void* grandchild = child.GetFirstNode()) cursors.push_back(grandchild);
  }
  return checksum;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Document().size()));
}

// Load, walk and free a document of this thread's own.
void SeparateDocuments(benchmark::State& state) {
  const std::string& text = Document();
  VoxPrtXMLParser parser;
  for (auto _ : state) {
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    benchmark::DoNotOptimize(WalkTree(root));
  }
  Finish(state);
}

// Every thread walks the same tree; each walk also changes one attribute of
// the root, so readers and a writer meet.
VoxPrtXMLNode& SharedTree() {
  static VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(Document().c_str());
  return root;
}

void SharedDocument(benchmark::State& state) {
  VoxPrtXMLNode& root = SharedTree();
  int round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(WalkTree(root));
    root.SetAttrInt("round", ++round);
  }
  Finish(state);
}

// While this lives, one more thread edits a document of its own (an
// attribute on every tenth element) and saves it to a file, over and over.
class Editor {
 public:
  Editor() : thread_([this] { Run(); }) {}
  ~Editor() {
    stop_ = true;
    thread_.join();
    std::remove(path_.c_str());
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

 private:
  void Run() {
    VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(Document().c_str());
    for (int round = 0; !stop_; ++round) {
      void* cursor = root.GetFirstNode();
      int index = 0;
      for (VoxPrtXMLNode child = root.GetNextNode(cursor); !child.IsNull() && !stop_;
           child = root.GetNextNode(cursor)) {
        if (++index % 10 == 0) child.SetAttrInt("round", round);
      }
      root.SaveToFile(path_.c_str());
    }
  }

  std::atomic<bool> stop_{false};
  const std::string path_ = "/tmp/voxprt_threads_bench_" + std::to_string(getpid()) + ".xml";
  std::thread thread_;
};

// SeparateDocuments with the editor beside the walkers; documents per second
// counts the walkers' alone. Compare with SeparateDocuments at as many
// threads.
void MixedDocuments(benchmark::State& state) {
  Editor* editor = state.thread_index() == 0 ? new Editor : nullptr;
  SeparateDocuments(state);
  delete editor;
}

#ifdef VOXBENCH_HAVE_PUGIXML
std::uint64_t WalkTree(const pugi::xml_node top) {
  std::uint64_t checksum = 1;
  pugi::xml_node node = top.first_child();
  while (node && node != top) {
    if (node.type() == pugi::node_element) {
      const char* id = node.attribute("id").value();
      if (id[0]) checksum += static_cast<unsigned char>(id[0]);
      ++checksum;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node != top) node = node.next_sibling();
  }
  return checksum;
}

void PugixmlSeparateDocuments(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(WalkTree(document.document_element()));
  }
  Finish(state);
}

// pugixml trees are safe for concurrent reading only: no writer here.
void PugixmlSharedDocument(benchmark::State& state) {
  static pugi::xml_document* document = [] {
    auto* loaded = new pugi::xml_document;
    loaded->load_buffer(Document().data(), Document().size());
    return loaded;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(WalkTree(document->document_element()));
  Finish(state);
}
#endif

void Threads(benchmark::internal::Benchmark* bench) {
  bench->UseRealTime()->MinTime(1.0);
  for (int threads : {1, 2, 4, 8, 16}) bench->Threads(threads);
}

// Load the document and the shared trees before any timing starts.
[[maybe_unused]] const bool kPrepared = [] {
  Document();
  SharedTree();
  return true;
}();

}  // namespace

BENCHMARK(SeparateDocuments)->Apply(Threads);
BENCHMARK(SharedDocument)->Apply(Threads);
BENCHMARK(SeparateDocuments)->UseRealTime()->MinTime(1.0)->Threads(7);
BENCHMARK(MixedDocuments)->UseRealTime()->MinTime(1.0)->Threads(7);
#ifdef VOXBENCH_HAVE_PUGIXML
BENCHMARK(PugixmlSeparateDocuments)->Apply(Threads);
BENCHMARK(PugixmlSharedDocument)->Apply(Threads);
#endif

BENCHMARK_MAIN();
