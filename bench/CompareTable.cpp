// The comparison's table: medians and minima in, grids, ratios and targets out.
#include "CompareTable.h"

#include <algorithm>
#include <cstdio>

namespace voxbench {

namespace {

// The name that marks our own results: LibrariesOf moves it to the front, Print and WriteData
// leave out its ratio, and PrintTargets reads it for growth and depth. It has to stay equal to the
// default of Advantage's last parameter in the header, because the calls here rely on that
// default.
constexpr const char* kOurs = "voxprt";

// The format must take exactly one double. Text beyond 63 characters is cut off by snprintf, not
// overrun.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Keeps about three significant digits: 123.4 gives 123, 12.34 gives 12.3 and 1.234 gives 1.23.
// The limits test the unrounded value, so 99.96 prints as 100.0.
std::string Number(double value) {
  if (value >= 100) return Format("%.0f", value);
  if (value >= 10) return Format("%.1f", value);
  return Format("%.2f", value);
}

}  // namespace

// Declare each corpus once: CorpusBytes takes the first match, while CorporaOf would list the name
// once per declaration.
void CompareTable::DeclareCorpus(const std::string& corpus, std::size_t bytes) {
  corpora_.emplace_back(corpus, bytes);
}

void CompareTable::DeclareRow(const std::string& row, RowUnit unit, const std::string& caption) {
  // The first declaration wins; a repeated name keeps its original unit, caption and place.
  if (!FindRow(row)) rows_.push_back({row, unit, caption});
}

void CompareTable::Record(const std::string& row, const std::string& library, const std::string& corpus,
                          double median, double best) {
  Key key{row, library, corpus};
  // This test must come before the assignment below, which creates the entry. A repeated key
  // replaces the figures but keeps its first place in order_, so order_ holds each key once.
  if (values_.find(key) == values_.end()) order_.push_back(key);
  values_[key] = {median, best};
}

// The pointer refers into rows_, so it must not be kept across a DeclareRow, which may reallocate
// the vector.
const CompareTable::Row* CompareTable::FindRow(const std::string& row) const {
  for (const Row& candidate : rows_) {
    if (candidate.name == row) return &candidate;
  }
  return nullptr;
}

std::size_t CompareTable::CorpusBytes(const std::string& corpus) const {
  for (const auto& declared : corpora_) {
    if (declared.first == corpus) return declared.second;
  }
  // An undeclared corpus counts as 0 bytes, which turns its throughput into 0, the same figure as
  // not measured.
  return 0;
}

double CompareTable::ToFigure(RowUnit unit, const std::string& corpus, double value) const {
  // Zero stands for not measured throughout the table; stopping here also keeps the throughput
  // case from dividing by zero.
  if (value <= 0) return 0;
  switch (unit) {
    case RowUnit::kThroughput:
      // Decimal megabytes per second: 50,000,000 bytes in 0.25 s is 50 / 0.25 = 200. Memory below
      // uses binary units instead.
      return static_cast<double>(CorpusBytes(corpus)) / 1e6 / value;
    case RowUnit::kMilliseconds:
      return value * 1e3;
    case RowUnit::kMebibytes:
      return value / (1024.0 * 1024.0);
  }
  return 0;
}

double CompareTable::Median(const std::string& row, const std::string& library, const std::string& corpus) const {
  // A find, since indexing the map would insert an empty entry for every missing combination and
  // is not possible in a const method.
  auto found = values_.find(Key{row, library, corpus});
  return found == values_.end() ? 0 : found->second.median;
}

double CompareTable::Figure(const std::string& row, const std::string& library, const std::string& corpus) const {
  const Row* declared = FindRow(row);
  return declared ? ToFigure(declared->unit, corpus, Median(row, library, corpus)) : 0;
}

// Times and memory are both "less is better": ours wins by theirs over ours.
double CompareTable::Advantage(const std::string& row, const std::string& other, const std::string& corpus,
                               const std::string& ours) const {
  // Works on the raw medians, not on figures, so that smaller is better for every unit. With ours
  // at 0.2 s and the other at 0.3 s the result is 1.5.
  const double a = Median(row, ours, corpus);
  const double b = Median(row, other, corpus);
  return a > 0 && b > 0 ? b / a : 0;
}

std::vector<std::string> CompareTable::LibrariesOf(const std::string& row) const {
  std::vector<std::string> libraries;
  for (const Key& key : order_) {
    if (key.row == row && std::find(libraries.begin(), libraries.end(), key.library) == libraries.end()) {
      libraries.push_back(key.library);
    }
  }
  // Ours first, whatever ran first.
  auto ours = std::find(libraries.begin(), libraries.end(), kOurs);
  // Rotating only the range up to ours keeps the others in their order of first appearance: a, b,
  // voxprt, c becomes voxprt, a, b, c.
  if (ours != libraries.end()) std::rotate(libraries.begin(), ours, ours + 1);
  return libraries;
}

std::vector<std::string> CompareTable::CorporaOf(const std::string& row) const {
  std::vector<std::string> corpora;
  // The outer loop runs over the declarations, so the result follows their order and not that of
  // the runs. A corpus that was recorded but never declared is left out.
  for (const auto& declared : corpora_) {
    for (const Key& key : order_) {
      if (key.row == row && key.corpus == declared.first) {
        corpora.push_back(declared.first);
        break;
      }
    }
  }
  return corpora;
}

void CompareTable::Print(std::ostream& out) const {
  out << "\nEach cell: the median, [the best run], (ours over this library: above 1.00 ours is better).\n";
  out << "Corpora (bytes):";
  for (const auto& corpus : corpora_) out << ' ' << corpus.first << '=' << corpus.second;
  out << '\n';
  for (const Row& row : rows_) {
    const std::vector<std::string> corpora = CorporaOf(row.name);
    const std::vector<std::string> libraries = LibrariesOf(row.name);
    // A declared row without results for a declared corpus prints nothing, not even its heading.
    if (corpora.empty()) continue;
    std::vector<std::vector<std::string>> grid;
    // The first grid line is the header, with the row name above the library names. Every line
    // ends up with one cell more than there are corpora, which the width table below depends on.
    grid.push_back({row.name});
    for (const std::string& corpus : corpora) grid.back().push_back(corpus);
    for (const std::string& library : libraries) {
      grid.push_back({library});
      for (const std::string& corpus : corpora) {
        auto found = values_.find(Key{row.name, library, corpus});
        if (found == values_.end()) {
          // The placeholder keeps later cells under their own corpus.
          grid.back().push_back("-");
          continue;
        }
        std::string cell = Number(ToFigure(row.unit, corpus, found->second.median)) + " [" +
                           Number(ToFigure(row.unit, corpus, found->second.best)) + "]";
        if (library != kOurs) {
          const double advantage = Advantage(row.name, library, corpus);
          if (advantage > 0) cell += " (" + Format("%.2f", advantage) + ")";
        }
        grid.back().push_back(cell);
      }
    }
    std::vector<std::size_t> widths(corpora.size() + 1, 0);
    for (const auto& line : grid) {
      for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    const char* unit = row.unit == RowUnit::kThroughput     ? "MB/s of corpus bytes"
                       : row.unit == RowUnit::kMilliseconds ? "ms"
                                                            : "MiB";
    out << '\n' << row.name << ": " << row.caption << " (" << unit << ")\n";
    for (const auto& line : grid) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Each width is the maximum over its column, so the subtraction cannot wrap below zero;
        // the 2 is the gap between columns.
        out << line[i] << std::string(widths[i] - line[i].size() + 2, ' ');
      }
      out << '\n';
    }
  }
  PrintTargets(out);
  if (!notes_.empty()) {
    out << "\nNotes:\n";
    for (const std::string& note : notes_) out << "  " << note << '\n';
  }
}

void CompareTable::PrintTargets(std::ostream& out) const {
  out << "\nTargets (ours over the other from the medians above; above 1.00 ours is better):\n";
  auto line = [&](const std::string& what, double value, double target) {
    // A comparison that was not measured leaves no line, neither met nor missed.
    if (value <= 0) return;
    out << "  " << what << ": " << Format("%.2f", value) << " (target " << Format("%.2f", target) << ") "
        << (value >= target ? "met" : "MISSED by " + Format("%.0f", 100.0 * (1.0 - value / target)) + " %")
        << '\n';
  };
  auto perCorpus = [&](const std::string& row, const std::string& other, double target, const std::string& label) {
    for (const std::string& corpus : CorporaOf(row)) {
      line(label + " " + corpus + " vs " + other, Advantage(row, other, corpus), target);
    }
  };
  // The row and library names must match the recorded ones exactly; a row name without results
  // yields no corpora and its target silently drops out.
  perCorpus("read", "pugixml", 1.5, "read warm");
  perCorpus("read", "rapidxml", 1.2, "read warm");
  perCorpus("oneshot-load", "pugixml", 1.25, "one-shot load");
  perCorpus("walk", "pugixml", 1.25, "read+walk warm");
  perCorpus("walk-attr", "pugixml", 1.25, "read+walk+GetAttr warm, cursors");
  perCorpus("walk-attr-handles", "pugixml", 1.25, "read+walk+GetAttr warm, stack of handles");
  perCorpus("oneshot-walk", "pugixml", 1.25, "one-shot read+walk");
  perCorpus("search", "pugixml", 1.25, "search //item");
  perCorpus("write", "pugixml", 1.25, "write to std::string");
  perCorpus("write-buffered", "pugixml", 1.25, "write through VoxPrtXMLBufferedStream to std::string");
  perCorpus("save-tmpfs", "pugixml", 1.0, "SaveToFile vs save_file, tmpfs, both fsync");
  perCorpus("save-disk", "pugixml", 1.0, "SaveToFile vs save_file, disk, both fsync");
  perCorpus("oneshot-load-peak", "pugixml", 1.0, "one-shot load peak memory (pugixml's over ours)");
  // A target of 0.5 lets ours take up to twice the other's time: 2 ms against 1 ms gives 0.50,
  // which is met.
  perCorpus("free", "pugixml", 0.5, "free (pugixml's time over ours; within 2x is 0.50)");
  // Doubling the size doubles the time: 2.00 within 10 %.
  const std::vector<std::string> sizes = CorporaOf("growth");
  // Compares neighbours in declaration order. Writing i + 1 < size avoids the unsigned wrap that
  // size - 1 would have on an empty list.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    const double small = Median("growth", kOurs, sizes[i]);
    const double large = Median("growth", kOurs, sizes[i + 1]);
    const double scale = static_cast<double>(CorpusBytes(sizes[i + 1])) / static_cast<double>(CorpusBytes(sizes[i]));
    if (small <= 0 || large <= 0) continue;
    // Dividing by the size ratio lets the sizes grow by any factor. Four times the bytes in 4.2
    // times the time gives 4.2 / 4 * 2 = 2.10, inside 1.8 to 2.2; strictly linear growth gives
    // 2.00.
    const double ratio = large / small / scale * 2.0;
    out << "  growth " << sizes[i] << " -> " << sizes[i + 1] << ": time x" << Format("%.2f", ratio)
        << " per doubling (2.00 within 10 %) " << (ratio >= 1.8 && ratio <= 2.2 ? "met" : "MISSED") << '\n';
  }
  // Figures rather than medians, because these are two different corpora and raw times would also
  // reflect their sizes. At 300 against 400 MB/s the value is 0.75, above the 0.5 asked for.
  const double deep = Figure("read", kOurs, "deep");
  const double shallow = Figure("read", kOurs, "ordinary");
  if (deep > 0 && shallow > 0) line("read deep MB/s over ordinary MB/s", deep / shallow, 0.5);
}

void CompareTable::WriteData(std::ostream& out) const {
  out << "row\tlibrary\tcorpus\tmedian\tbest\tunit\tours_over_this\n";
  for (const Key& key : order_) {
    const Row* row = FindRow(key.row);
    // Without a declaration there is no unit to convert with, so such results are left out. Lines
    // follow the order of recording, not that of the declared rows.
    if (!row) continue;
    // The lookup cannot fail, since Record adds a key to order_ only together with its entry in
    // values_.
    const Value& value = values_.at(key);
    const double advantage = Advantage(key.row, key.library, key.corpus);
    const char* unit = row->unit == RowUnit::kThroughput     ? "MB/s"
                       : row->unit == RowUnit::kMilliseconds ? "ms"
                                                             : "MiB";
    out << key.row << '\t' << key.library << '\t' << key.corpus << '\t'
        << Format("%.3f", ToFigure(row->unit, key.corpus, value.median)) << '\t'
        << Format("%.3f", ToFigure(row->unit, key.corpus, value.best)) << '\t' << unit << '\t'
        << (key.library != kOurs && advantage > 0 ? Format("%.3f", advantage) : std::string("-")) << '\n';
  }
}

void CompareTable::WriteMatrix(std::ostream& out, const std::string& row, const std::vector<std::string>& corpora,
                               const std::vector<std::string>& libraries) const {
  out << "corpus";
  for (const std::string& library : libraries) out << '\t' << library;
  out << '\n';
  // The caller's lists fix the lines and columns, whatever was measured, so a gap must still fill
  // its cell.
  for (const std::string& corpus : corpora) {
    out << corpus;
    for (const std::string& library : libraries) {
      const double figure = Figure(row, library, corpus);
      out << '\t' << (figure > 0 ? Format("%.1f", figure) : std::string("NaN"));
    }
    out << '\n';
  }
}

}  // namespace voxbench
