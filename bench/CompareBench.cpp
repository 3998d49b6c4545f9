// Side-by-side benchmark of this library and the XML libraries found at build time.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CompareTable.h"
#include "DocumentGenerator.h"
#include "VoxPrtXML.h"
#include "peers/PeerLibrary.h"

namespace {

using voxbench::CompareTable;
using voxbench::DocumentShape;
using voxbench::PeerLibrary;
using Clock = std::chrono::steady_clock;

struct Options {
  double ordinaryMegabytes = 50;  // the ordinary corpus; growth runs 1/4 to 2x of it
  double otherMegabytes = 20;     // attribute-heavy, text-heavy, deep
  std::string workDir;            // corpora on disk (transform, memory probe), saved files
  std::string resultsDir;         // the table, its data and the chart's matrices
  bool growth = true;
  bool realFiles = true;
};

struct Corpus {
  std::string name;
  std::string text;
  bool generated;
};

constexpr double kMegabyte = 1024.0 * 1024.0;

// The stylesheet both engines run: the transform's own subset, no text
// between tags, so that both produce <list> with one <entry id="..."/> per
// top-level item, in document order.
const char kStylesheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><list><xsl:apply-templates select=\"document/item\"/></list></xsl:template>"
    "<xsl:template match=\"item\"><entry><xsl:attribute name=\"id\"><xsl:value-of select=\"@name\"/>"
    "</xsl:attribute></entry></xsl:template>"
    "</xsl:stylesheet>\n";

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string MegabyteName(double megabytes) {
  char name[64];
  std::snprintf(name, sizeof name, "ordinary-%gMB", megabytes);
  return name;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  const char* shm = "/dev/shm";
  struct stat info;
  options.workDir = stat(shm, &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm/voxbench" : "/tmp/voxbench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) -> const char* {
      const std::size_t n = std::strlen(flag);
      return arg.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--ordinary-mb=")) options.ordinaryMegabytes = std::atof(v);
    else if (const char* v2 = value("--other-mb=")) options.otherMegabytes = std::atof(v2);
    else if (const char* v3 = value("--work-dir=")) options.workDir = v3;
    else if (const char* v4 = value("--results=")) options.resultsDir = v4;
    else if (arg == "--no-growth") options.growth = false;
    else if (arg == "--no-real-files") options.realFiles = false;
    else std::cerr << "ignored argument: " << arg << '\n';
  }
  return options;
}

// Debian data files that this reader reads like the others do: checked by
// element count against pugixml (or Expat) before they are used.
std::vector<std::string> RealFileCandidates() {
  std::vector<std::string> paths = {"/usr/share/mime/packages/freedesktop.org.xml"};
  for (const char* name : {"iso_639-3.xml", "iso_3166-2.xml", "iso_639-2.xml", "iso_3166-1.xml",
                           "iso_4217.xml", "iso_15924.xml"}) {
    paths.push_back(std::string("/usr/share/xml/iso-codes/") + name);
  }
  return paths;
}

std::string StemOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.rfind(".xml");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The text without its comments: this reader ends a comment at its first
// ">", so the real files' comments, which quote markup, are not its dialect.
std::string WithoutComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", at)) {
    out.append(text, at, open - at);
    const std::size_t close = text.find("-->", open + 4);
    if (close == std::string::npos) return out;
    at = close + 3;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The values of every id="..." in text, in order: the transform's output tree
// (list of entries) compared without caring how each writer lays it out.
std::vector<std::string> EntryIds(const std::string& text) {
  std::vector<std::string> ids;
  const std::string marker = "<entry id=\"";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    at += marker.size();
    const std::size_t end = text.find('"', at);
    if (end == std::string::npos) break;
    ids.push_back(text.substr(at, end - at));
    at = end;
  }
  return ids;
}

class Comparison {
 public:
  explicit Comparison(const Options& options) : options_(options) {}

  void Prepare() {
    mkdir(options_.workDir.c_str(), 0755);
    MakeCorpora();
    libraries_ = voxbench::MakePeerLibraries();
    for (const Corpus& corpus : corpora_) CheckAndRegisterReads(corpus);
    RegisterWalks();
    RegisterWrites();
    RegisterSearches();
    RegisterTransform();
    RegisterGrowth();
  }

  CompareTable& Table() { return table_; }

 private:
  void AddCorpus(const std::string& name, std::string text, bool generated) {
    table_.DeclareCorpus(name, text.size());
    corpora_.push_back({name, std::move(text), generated});
  }

  const Corpus* FindCorpus(const std::string& name) const {
    for (const Corpus& corpus : corpora_) {
      if (corpus.name == name) return &corpus;
    }
    return nullptr;
  }

  void MakeCorpora() {
    const auto bytes = [](double megabytes) { return static_cast<std::size_t>(megabytes * kMegabyte); };
    AddCorpus("ordinary", voxbench::GenerateDocument(DocumentShape::kOrdinary, bytes(options_.ordinaryMegabytes)),
              true);
    AddCorpus("attributes",
              voxbench::GenerateDocument(DocumentShape::kAttributeHeavy, bytes(options_.otherMegabytes)), true);
    AddCorpus("text", voxbench::GenerateDocument(DocumentShape::kTextHeavy, bytes(options_.otherMegabytes)),
              true);
    AddCorpus("deep", voxbench::GenerateDocument(DocumentShape::kDeep, bytes(options_.otherMegabytes)), true);
    WriteFile(options_.workDir + "/ordinary.xml", corpora_[0].text);
    WriteFile(options_.workDir + "/stylesheet.xsl", kStylesheet);
    if (options_.realFiles) {
      table_.AddNote("real files are read with their comments removed (they quote markup)");
      for (const std::string& path : RealFileCandidates()) {
        std::string text;
        if (!ReadFile(path, text) || text.size() < 16 * 1024) continue;
        if (text.find('\0') != std::string::npos) continue;
        AddCorpus(StemOf(path), WithoutComments(text), false);
      }
    }
    if (options_.growth) {
      for (double factor : {0.25, 0.5, 1.0, 2.0}) {
        const double megabytes = options_.ordinaryMegabytes * factor;
        growthCorpora_.push_back(MegabyteName(megabytes));
        AddCorpus(growthCorpora_.back(),
                  factor == 1.0 ? corpora_[0].text
                                : voxbench::GenerateDocument(DocumentShape::kOrdinary, bytes(megabytes)),
                  true);
      }
    }
  }

  PeerLibrary* Library(const std::string& name) {
    for (auto& library : libraries_) {
      if (name == library->Name()) return library.get();
    }
    return nullptr;
  }

  bool Usable(const std::string& library, const std::string& corpus) const {
    for (const auto& pair : usable_) {
      if (pair.first == library && pair.second == corpus) return true;
    }
    return false;
  }

  // Counts every tree builder's elements once; a library that reads a
  // different tree (or fails) is left out of that corpus, and a real file
  // that ours reads differently from pugixml is left out altogether.
  void CheckAndRegisterReads(const Corpus& corpus) {
    if (corpus.name.rfind("ordinary-", 0) == 0) return;  // growth: registered apart
    std::vector<std::pair<PeerLibrary*, std::uint64_t>> counts;
    std::uint64_t reference = 0;
    for (auto& library : libraries_) {
      if (!library->CanWalk() && std::string(library->Name()) != "expat") {
        counts.emplace_back(library.get(), 0);
        continue;
      }
      library->Parse(corpus.text);
      const std::uint64_t count = library->CountElements();
      library->Drop();
      counts.emplace_back(library.get(), count);
      const std::string name = library->Name();
      if (reference == 0 && (name == "pugixml" || name == "expat")) reference = count;
    }
    const std::uint64_t ours = counts[0].second;
    if (reference == 0) reference = ours;
    if (!corpus.generated && ours != reference) {
      table_.AddNote(corpus.name + ": left out, this reader gives " + std::to_string(ours) +
                     " elements where the others give " + std::to_string(reference) +
                     " (outside its dialect)");
      return;
    }
    if (corpus.generated && ours != reference) {
      table_.AddNote(corpus.name + ": ours counts " + std::to_string(ours) + " elements, pugixml " +
                     std::to_string(reference));
    }
    for (const auto& entry : counts) {
      PeerLibrary* library = entry.first;
      const std::string name = library->Name();
      const bool reference_scan = !library->CanWalk() && name != "expat";
      if (!reference_scan && entry.second != reference) {
        table_.AddNote(corpus.name + ": " + name + " left out, it reads " + std::to_string(entry.second) +
                       " elements, not " + std::to_string(reference));
        continue;
      }
      usable_.emplace_back(name, corpus.name);
      RegisterRead("read", library, corpus);
    }
  }

  // Each iteration times one parse; freeing the tree is not timed here.
  void RegisterRead(const std::string& row, PeerLibrary* library, const Corpus& corpus) {
    const Corpus* text = &corpus;
    Register(row + "/" + library->Name() + "/" + corpus.name, [library, text](benchmark::State& state) {
      for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(library->Parse(text->text));
        state.SetIterationTime(Seconds(start));
        library->Drop();
      }
    });
  }

  void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }

  void RegisterWalks() {
    for (const Corpus& corpus : corpora_) {
      for (auto& owned : libraries_) {
        PeerLibrary* library = owned.get();
        if (!library->CanWalk() || !Usable(library->Name(), corpus.name)) continue;
        const Corpus* text = &corpus;
        Register(std::string("walk/") + library->Name() + "/" + corpus.name, [library, text](benchmark::State& state) {
          for (auto _ : state) {
            const auto start = Clock::now();
            library->Parse(text->text);
            benchmark::DoNotOptimize(library->CountElements());
            state.SetIterationTime(Seconds(start));
            library->Drop();
          }
        });
      }
    }
    // Destruction on its own, for the trees that need it.
    const Corpus* ordinary = &corpora_[0];
    for (auto& owned : libraries_) {
      PeerLibrary* library = owned.get();
      if (!library->CanWalk() || !Usable(library->Name(), ordinary->name)) continue;
      Register(std::string("free/") + library->Name() + "/ordinary", [library, ordinary](benchmark::State& state) {
        for (auto _ : state) {
          library->Parse(ordinary->text);
          const auto start = Clock::now();
          library->Drop();
          state.SetIterationTime(Seconds(start));
        }
      });
    }
  }

  // Steady state: the first write of ours turns content and tail slices into
  // owned copies; it runs once before the timed writes.
  void RegisterWrites() {
    for (const Corpus& corpus : corpora_) {
      if (!corpus.generated || corpus.name.rfind("ordinary-", 0) == 0) continue;
      for (auto& owned : libraries_) {
        PeerLibrary* library = owned.get();
        if (!library->CanWrite() || !Usable(library->Name(), corpus.name)) continue;
        const Corpus* text = &corpus;
        Register(std::string("write/") + library->Name() + "/" + corpus.name,
                 [library, text](benchmark::State& state) {
                   library->Parse(text->text);
                   library->Write();
                   for (auto _ : state) {
                     const auto start = Clock::now();
                     benchmark::DoNotOptimize(library->Write());
                     state.SetIterationTime(Seconds(start));
                   }
                   library->Drop();
                 });
      }
    }
    const Corpus* ordinary = &corpora_[0];
    const std::string path = options_.workDir + "/saved-voxprt.xml";
    Register("write/voxprt-SaveToFile/ordinary", [ordinary, path](benchmark::State& state) {
      VoxPrtXMLParser parser;
      VoxPrtXMLNode root = parser.BuildFromBuffer(ordinary->text.c_str());
      root.SaveToFile(path.c_str());
      for (auto _ : state) {
        const auto start = Clock::now();
        if (root.SaveToFile(path.c_str()) != 0) state.SkipWithError("SaveToFile failed");
        state.SetIterationTime(Seconds(start));
      }
    });
  }

  void RegisterSearches() {
    for (auto& owned : libraries_) {
      PeerLibrary* library = owned.get();
      if (!library->CanSearch() || !Usable(library->Name(), "ordinary")) continue;
      const Corpus* ordinary = &corpora_[0];
      library->Parse(ordinary->text);
      const std::uint64_t found = library->SearchItems();
      library->Drop();
      if (searchCount_ == 0) searchCount_ = found;
      if (found != searchCount_) {
        table_.AddNote(std::string("search: ") + library->Name() + " finds " + std::to_string(found) +
                       " items, ours " + std::to_string(searchCount_));
      }
      Register(std::string("search/") + library->Name() + "/ordinary", [library, ordinary](benchmark::State& state) {
        library->Parse(ordinary->text);
        for (auto _ : state) {
          const auto start = Clock::now();
          benchmark::DoNotOptimize(library->SearchItems());
          state.SetIterationTime(Seconds(start));
        }
        library->Drop();
      });
    }
  }

  // Ours in process (the transform alone, and end to end from the files to
  // the saved result) against an xsltproc process on the same files.
  void RegisterTransform() {
    const std::string document = options_.workDir + "/ordinary.xml";
    const std::string stylesheet = options_.workDir + "/stylesheet.xsl";
    const std::string oursOut = options_.workDir + "/transformed-voxprt.xml";
    const std::string peerOut = options_.workDir + "/transformed-xsltproc.xml";
    auto endToEnd = [=]() {
      VoxPrtXMLParser parser;
      VoxPrtXMLNode source = parser.LoadFromFile(document.c_str());
      VoxPrtXMLNode style = parser.LoadFromFile(stylesheet.c_str());
      VoxPrtXMLNode result;
      parser.XSLTransform(source, style, result);
      void* cursor = result.GetFirstNode();
      VoxPrtXMLNode list = result.GetNextNode(cursor);
      return list.SaveToFile(oursOut.c_str());
    };
    endToEnd();
    const std::string command = "xsltproc --huge -o '" + peerOut + "' '" + stylesheet + "' '" + document + "'";
    const bool havePeer = std::system(("command -v xsltproc >/dev/null 2>&1 && " + command).c_str()) == 0;
    std::string ours, peer;
    ReadFile(oursOut, ours);
    const std::size_t entries = EntryIds(ours).size();
    if (havePeer) {
      ReadFile(peerOut, peer);
      if (EntryIds(peer) != EntryIds(ours)) {
        table_.AddNote("transform: xsltproc's tree differs from ours (" + std::to_string(EntryIds(peer).size()) +
                       " entries, ours " + std::to_string(entries) + ")");
      } else {
        table_.AddNote("transform: both give <list> with the same " + std::to_string(entries) + " entries");
      }
    } else {
      table_.AddNote("transform: xsltproc not found, ours alone");
    }

    const Corpus* ordinary = &corpora_[0];
    Register("transform/voxprt/ordinary", [ordinary](benchmark::State& state) {
      VoxPrtXMLParser parser;
      VoxPrtXMLNode source = parser.BuildFromBuffer(ordinary->text.c_str());
      VoxPrtXMLNode style = parser.BuildFromBuffer(kStylesheet);
      for (auto _ : state) {
        VoxPrtXMLNode result;
        const auto start = Clock::now();
        parser.XSLTransform(source, style, result);
        state.SetIterationTime(Seconds(start));
      }
    });
    Register("transform/voxprt-end-to-end/ordinary", [endToEnd](benchmark::State& state) {
      for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(endToEnd());
        state.SetIterationTime(Seconds(start));
      }
    });
    if (havePeer) {
      Register("transform/xsltproc/ordinary", [command](benchmark::State& state) {
        for (auto _ : state) {
          const auto start = Clock::now();
          if (std::system(command.c_str()) != 0) state.SkipWithError("xsltproc failed");
          state.SetIterationTime(Seconds(start));
        }
      });
    }
  }

  void RegisterGrowth() {
    for (const std::string& name : growthCorpora_) {
      const Corpus* corpus = FindCorpus(name);
      for (const char* libraryName : {"voxprt", "pugixml"}) {
        if (PeerLibrary* library = Library(libraryName)) RegisterRead("growth", library, *corpus);
      }
    }
  }

  Options options_;
  CompareTable table_;
  std::vector<Corpus> corpora_;
  std::vector<std::string> growthCorpora_;
  std::vector<std::unique_ptr<PeerLibrary>> libraries_;
  std::vector<std::pair<std::string, std::string>> usable_;
  std::uint64_t searchCount_ = 0;
};

void WriteResults(const Options& options, const CompareTable& table, const std::vector<std::string>& corpora) {
  table.Print(std::cout);
  if (options.resultsDir.empty()) return;
  mkdir(options.resultsDir.c_str(), 0755);
  std::ofstream text(options.resultsDir + "/compare.txt");
  table.Print(text);
  std::ofstream data(options.resultsDir + "/compare.tsv");
  table.WriteData(data);
  std::ofstream read(options.resultsDir + "/read.dat");
  table.WriteMatrix(read, "read", corpora);
  std::ofstream walk(options.resultsDir + "/walk.dat");
  table.WriteMatrix(walk, "walk", corpora);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Options options = ParseOptions(argc, argv);
  Comparison comparison(options);
  comparison.Prepare();
  voxbench::CompareReporter reporter(comparison.Table());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<std::string> chartCorpora = {"ordinary", "attributes", "text", "deep"};
  for (const char* real : {"freedesktop.org", "iso_639-3", "iso_3166-2"}) {
    if (comparison.Table().Throughput("read", "voxprt", real) > 0) chartCorpora.push_back(real);
  }
  WriteResults(options, comparison.Table(), chartCorpora);
  benchmark::Shutdown();
  return 0;
}
