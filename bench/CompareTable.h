// CompareTable: the comparison's medians and minima, printed as grids with ratios to ours, and its targets.
#ifndef VOXPRT_BENCH_COMPARE_TABLE_H
#define VOXPRT_BENCH_COMPARE_TABLE_H

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace voxbench {

// What a row's figures are. Times become MB/s of the corpus bytes (so that
// the ratio of two figures is the inverse ratio of their times) or stay
// milliseconds; memory is MiB. In every grid the parenthesis says how ours
// compares: above 1.00 ours is better (faster, or smaller).
enum class RowUnit { kThroughput, kMilliseconds, kMebibytes };

class CompareTable {
 public:
  // Bytes of each corpus, by name; corpora print in the order declared.
  void DeclareCorpus(const std::string& corpus, std::size_t bytes);
  // A row and its caption; rows print in the order declared.
  void DeclareRow(const std::string& row, RowUnit unit, const std::string& caption);
  // One figure from repeated runs: seconds (or bytes for memory rows), the
  // median and the best (smallest) run.
  void Record(const std::string& row, const std::string& library, const std::string& corpus, double median,
              double best);
  // A note printed under the table (mismatched counts, failed runs).
  void AddNote(const std::string& note) { notes_.push_back(note); }

  // Every row as a grid (library by corpus), then the targets, then the notes.
  void Print(std::ostream& out) const;
  // Tab-separated: row, library, corpus, median, best, unit, ours-over-them.
  void WriteData(std::ostream& out) const;
  // One gnuplot matrix of row's figures: a header of libraries, a line per
  // corpus, NaN where not measured (so that every chart gives a library the
  // same column and colour).
  void WriteMatrix(std::ostream& out, const std::string& row, const std::vector<std::string>& corpora,
                   const std::vector<std::string>& libraries) const;

  // The median (seconds or bytes) of row/library/corpus; 0 when not measured.
  double Median(const std::string& row, const std::string& library, const std::string& corpus) const;
  // The figure as printed (MB/s, ms or MiB); 0 when not measured.
  double Figure(const std::string& row, const std::string& library, const std::string& corpus) const;
  // Ours against other on row/corpus: above 1 ours is better; 0 when either is missing.
  double Advantage(const std::string& row, const std::string& other, const std::string& corpus,
                   const std::string& ours = "voxprt") const;
  std::vector<std::string> CorporaOf(const std::string& row) const;

 private:
  struct Key {
    std::string row, library, corpus;
    bool operator<(const Key& other) const {
      return std::tie(row, library, corpus) < std::tie(other.row, other.library, other.corpus);
    }
  };
  struct Row {
    std::string name;
    RowUnit unit;
    std::string caption;
  };
  struct Value {
    double median, best;
  };
  const Row* FindRow(const std::string& row) const;
  std::size_t CorpusBytes(const std::string& corpus) const;
  double ToFigure(RowUnit unit, const std::string& corpus, double value) const;
  std::vector<std::string> LibrariesOf(const std::string& row) const;
  void PrintTargets(std::ostream& out) const;

  std::vector<std::pair<std::string, std::size_t>> corpora_;
  std::vector<Row> rows_;
  std::map<Key, Value> values_;
  std::vector<Key> order_;  // first appearance
  std::vector<std::string> notes_;
};

}  // namespace voxbench

#endif
