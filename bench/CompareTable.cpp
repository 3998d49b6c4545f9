// The comparison's table: medians in, MB/s grids, ratios and targets out.
#include "CompareTable.h"

#include <algorithm>
#include <cstdio>

namespace voxbench {

namespace {

constexpr const char* kOurs = "voxprt";

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Cell(double mbps, double ours) {
  if (mbps <= 0) return "-";
  std::string cell = mbps >= 100 ? Format("%.0f", mbps) : Format("%.1f", mbps);
  if (ours > 0) cell += " (" + Format("%.2f", mbps / ours) + ")";
  return cell;
}

}  // namespace

void CompareTable::DeclareCorpus(const std::string& corpus, std::size_t bytes) {
  corpora_.emplace_back(corpus, bytes);
}

void CompareTable::Record(const std::string& name, double seconds) {
  const std::size_t first = name.find('/');
  const std::size_t second = name.find('/', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  Key key{name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1)};
  if (seconds_.find(key) == seconds_.end()) order_.push_back(key);
  seconds_[key] = seconds;
}

double CompareTable::Throughput(const std::string& row, const std::string& library,
                                const std::string& corpus) const {
  auto found = seconds_.find(Key{row, library, corpus});
  if (found == seconds_.end() || found->second <= 0) return 0;
  for (const auto& declared : corpora_) {
    if (declared.first == corpus) return static_cast<double>(declared.second) / 1e6 / found->second;
  }
  return 0;
}

std::vector<std::string> CompareTable::RowOrder() const {
  std::vector<std::string> rows;
  for (const Key& key : order_) {
    if (std::find(rows.begin(), rows.end(), key.row) == rows.end()) rows.push_back(key.row);
  }
  return rows;
}

std::vector<std::string> CompareTable::LibrariesOf(const std::string& row) const {
  std::vector<std::string> libraries;
  for (const Key& key : order_) {
    if (key.row == row && std::find(libraries.begin(), libraries.end(), key.library) == libraries.end()) {
      libraries.push_back(key.library);
    }
  }
  return libraries;
}

std::vector<std::string> CompareTable::CorporaOf(const std::string& row) const {
  std::vector<std::string> corpora;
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
  out << "\nMB/s of corpus bytes (medians); in parentheses each library's throughput as a ratio to "
         "ours (voxprt): below 1.00 ours is faster.\n";
  for (const std::string& row : RowOrder()) {
    const std::vector<std::string> corpora = CorporaOf(row);
    const std::vector<std::string> libraries = LibrariesOf(row);
    std::vector<std::vector<std::string>> grid;
    grid.push_back({row});
    for (const std::string& corpus : corpora) grid.back().push_back(corpus);
    for (const std::string& library : libraries) {
      grid.push_back({library});
      for (const std::string& corpus : corpora) {
        const double ours = library == kOurs ? 0 : Throughput(row, kOurs, corpus);
        grid.back().push_back(Cell(Throughput(row, library, corpus), ours));
      }
    }
    std::vector<std::size_t> widths(corpora.size() + 1, 0);
    for (const auto& line : grid) {
      for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    out << '\n';
    for (const auto& line : grid) {
      for (std::size_t i = 0; i < line.size(); ++i) {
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
  out << "\nTargets (ours over the other, from the medians above):\n";
  auto line = [&](const std::string& what, double value, double target, bool atMost) {
    if (value <= 0) {
      out << "  " << what << ": not measured\n";
      return;
    }
    const bool met = atMost ? value <= target : value >= target;
    out << "  " << what << ": " << Format("%.2f", value) << (atMost ? " (at most " : " (at least ")
        << Format("%.2f", target) << ") " << (met ? "met" : "MISSED") << '\n';
  };
  auto ratio = [&](const std::string& row, const std::string& ours, const std::string& other,
                   const std::string& corpus) {
    const double a = Throughput(row, ours, corpus);
    const double b = Throughput(row, other, corpus);
    return a > 0 && b > 0 ? a / b : 0;
  };
  for (const std::string& corpus : CorporaOf("read")) {
    if (corpus.rfind("ordinary-", 0) == 0) continue;
    line("read " + corpus + ": voxprt / pugixml", ratio("read", kOurs, "pugixml", corpus), 1.5, false);
  }
  line("read ordinary: voxprt time / memchr time", ratio("read", "memchr", kOurs, "ordinary"), 3.0, true);
  line("read+walk ordinary: voxprt / pugixml", ratio("walk", kOurs, "pugixml", "ordinary"), 1.0, false);
  line("write ordinary: voxprt Stream / pugixml save", ratio("write", kOurs, "pugixml", "ordinary"), 1.0,
       false);
  line("write ordinary: voxprt SaveToFile / pugixml save", ratio("write", "voxprt-SaveToFile", "pugixml",
                                                                  "ordinary"),
       1.0, false);
  line("search ordinary: voxprt / pugixml //item", ratio("search", kOurs, "pugixml", "ordinary"), 2.0, false);
  line("transform ordinary: voxprt end to end / xsltproc",
       ratio("transform", "voxprt-end-to-end", "xsltproc", "ordinary"), 5.0, false);
  line("transform ordinary: voxprt XSLTransform alone / xsltproc",
       ratio("transform", kOurs, "xsltproc", "ordinary"), 5.0, false);
  // Doubling the size doubles the time: equal MB/s within 10 %.
  const char* sizes[] = {"ordinary-12.5MB", "ordinary-25MB", "ordinary-50MB", "ordinary-100MB"};
  for (int i = 0; i + 1 < 4; ++i) {
    const double small = Throughput("growth", kOurs, sizes[i]);
    const double large = Throughput("growth", kOurs, sizes[i + 1]);
    if (small > 0 && large > 0) {
      const double timeRatio = 2.0 * small / large;  // time(2x) / time(x)
      out << "  growth " << sizes[i] << " -> " << sizes[i + 1] << ": time x" << Format("%.2f", timeRatio)
          << " (2.00 within 10 %) " << (timeRatio >= 1.8 && timeRatio <= 2.2 ? "met" : "MISSED") << '\n';
    }
  }
  const double deep = Throughput("read", kOurs, "deep");
  const double shallow = Throughput("read", kOurs, "ordinary");
  line("read deep MB/s / ordinary MB/s", deep > 0 && shallow > 0 ? deep / shallow : 0, 0.5, false);
}

void CompareTable::WriteData(std::ostream& out) const {
  out << "row\tlibrary\tcorpus\tMBps\tratio_to_ours\n";
  for (const Key& key : order_) {
    const double mbps = Throughput(key.row, key.library, key.corpus);
    const double ours = Throughput(key.row, kOurs, key.corpus);
    out << key.row << '\t' << key.library << '\t' << key.corpus << '\t' << Format("%.1f", mbps) << '\t'
        << (ours > 0 ? Format("%.3f", mbps / ours) : std::string("-")) << '\n';
  }
}

void CompareTable::WriteMatrix(std::ostream& out, const std::string& row,
                               const std::vector<std::string>& corpora) const {
  const std::vector<std::string> libraries = LibrariesOf(row);
  out << "corpus";
  for (const std::string& library : libraries) out << '\t' << library;
  out << '\n';
  for (const std::string& corpus : corpora) {
    out << corpus;
    for (const std::string& library : libraries) {
      const double mbps = Throughput(row, library, corpus);
      out << '\t' << (mbps > 0 ? Format("%.1f", mbps) : std::string("NaN"));
    }
    out << '\n';
  }
}

void CompareReporter::ReportRuns(const std::vector<Run>& runs) {
  bool sawMedian = false;
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") {
        table_.Record(run.run_name.function_name, seconds);
        sawMedian = true;
      }
    } else if (!sawMedian && run.repetitions <= 1) {
      table_.Record(run.run_name.function_name, seconds);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

}  // namespace voxbench
