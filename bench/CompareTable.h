// CompareTable: the medians of the comparison, printed as MB/s and ratios to ours.
#ifndef VOXPRT_BENCH_COMPARE_TABLE_H
#define VOXPRT_BENCH_COMPARE_TABLE_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace voxbench {

// Benchmarks are named "row/library/corpus". Every throughput is the corpus
// bytes over the time taken, whatever the row does, so that a ratio of two
// MB/s figures is the inverse ratio of their times.
class CompareTable {
 public:
  // Bytes of each corpus, by name; corpora print in the order declared.
  void DeclareCorpus(const std::string& corpus, std::size_t bytes);
  // A note printed under the table (skipped rows, failed checks).
  void AddNote(const std::string& note) { notes_.push_back(note); }
  // One measured time per iteration, in seconds (the median when repeated).
  void Record(const std::string& name, double seconds);

  // Every row as a grid (library by corpus), then the targets.
  void Print(std::ostream& out) const;
  // Tab-separated: row, library, corpus, MB/s, ratio to ours.
  void WriteData(std::ostream& out) const;
  // One gnuplot matrix of row's MB/s: a header of libraries, a line per corpus.
  void WriteMatrix(std::ostream& out, const std::string& row, const std::vector<std::string>& corpora) const;

  // MB/s of row/library/corpus; 0 when not measured.
  double Throughput(const std::string& row, const std::string& library, const std::string& corpus) const;

 private:
  struct Key {
    std::string row, library, corpus;
    bool operator<(const Key& other) const {
      return std::tie(row, library, corpus) < std::tie(other.row, other.library, other.corpus);
    }
  };
  void PrintTargets(std::ostream& out) const;
  std::vector<std::string> RowOrder() const;
  std::vector<std::string> LibrariesOf(const std::string& row) const;
  std::vector<std::string> CorporaOf(const std::string& row) const;

  std::vector<std::pair<std::string, std::size_t>> corpora_;
  std::map<Key, double> seconds_;
  std::vector<Key> order_;  // first appearance
  std::vector<std::string> notes_;
};

// Passes every run to the console and records the medians (or the single
// run when not repeated) in table.
class CompareReporter : public benchmark::ConsoleReporter {
 public:
  explicit CompareReporter(CompareTable& table) : table_(table) {}
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  CompareTable& table_;
};

}  // namespace voxbench

#endif
