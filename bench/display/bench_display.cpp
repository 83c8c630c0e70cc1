// Paint of the waveform display with a full-memory trace (524288 samples),
// offscreen at the fixed panel's size (246 x 189 pixels), beside three
// references measured in the same run:
//   (a) QCustomPlot drawing the same samples with adaptive sampling,
//       antialiasing off, rendered with toPixmap: ours should be >= 5x faster;
//   (b) a plain aliased polyline through every sample: >= 100x faster;
//   (c) our paint of a 4000-sample trace: the full trace costs <= 1.5x.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "display/xy_display.h"

namespace {

constexpr int kWidth = 246, kHeight = 189;  // template item 1185
constexpr int kFull = 524288, kShort = 4000;

std::vector<int16_t> Record(int n) {
  // A sine over the record with a little noise: every column has a spread.
  std::vector<int16_t> s(static_cast<size_t>(n));
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int noise = static_cast<int>((seed >> 16) % 2001) - 1000;
    s[static_cast<size_t>(i)] = static_cast<int16_t>(25000 * std::sin(i * 31.4 / n) + noise);
  }
  return s;
}

// The display as the fixed panel sets it up for a record of n samples.
void SetUp(CXyDisplay& d, const std::vector<int16_t>& s) {
  const int n = static_cast<int>(s.size());
  d.resize(kWidth, kHeight);
  d.SetBarModes(1, 2);
  d.SetAxes(-0.2, n - 0.6, -32768.0, 65536.0);
  d.SetGrid(RGB(128, 128, 128), n > 250000 ? 100000.0 : 1000.0, 3, 0.0, 16000.0, 3, 0.0);
  d.SetMarker(0, 10, 0.0, RGB(255, 255, 255));
  d.SetMarker(1, 0, 0.0, RGB(255, 255, 255));
  d.SetTraceData(1, n, s.data());
  d.ShowTrace(1, true);
}

void PaintDisplay(benchmark::State& state, int n) {
  const std::vector<int16_t> s = Record(n);
  CXyDisplay d;
  SetUp(d, s);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    d.render(&target);  // the widget's own paint: DrawItem and its blit
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_XyDisplayPaint_524288(benchmark::State& state) { PaintDisplay(state, kFull); }

// For the record: the first paint after new samples, which includes the
// display's copy of them and its block summary.
void BM_XyDisplaySetAndPaint_524288(benchmark::State& state) {
  const std::vector<int16_t> s = Record(kFull);
  CXyDisplay d;
  SetUp(d, s);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    d.SetTraceData(1, kFull, s.data());
    d.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kFull);
}
void BM_XyDisplayPaint_4000(benchmark::State& state) { PaintDisplay(state, kShort); }

void BM_QCustomPlotAdaptive_524288(benchmark::State& state) {
  const std::vector<int16_t> s = Record(kFull);
  QCustomPlot plot;
  plot.resize(kWidth, kHeight);
  plot.setNotAntialiasedElements(QCP::aeAll);
  QCPGraph* g = plot.addGraph();
  g->setAdaptiveSampling(true);
  g->setPen(QPen(Qt::yellow));
  QVector<double> keys(kFull), values(kFull);
  for (int i = 0; i < kFull; ++i) {
    keys[i] = i;
    values[i] = s[static_cast<size_t>(i)];
  }
  g->setData(keys, values, true);
  plot.setBackground(Qt::black);
  plot.xAxis->setRange(-0.2, kFull - 0.8);
  plot.yAxis->setRange(-32768.0, 32768.0);
  for (auto _ : state) {
    QPixmap pm = plot.toPixmap(kWidth, kHeight);
    benchmark::DoNotOptimize(pm.cacheKey());
  }
  state.SetItemsProcessed(state.iterations() * kFull);
}

void BM_PlainPolyline_524288(benchmark::State& state) {
  const std::vector<int16_t> s = Record(kFull);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  QPolygon points(kFull);
  const double kx = (kWidth - 20 - 1) / (kFull - 0.6), ky = (10.0 - (kHeight - 10) + 1) / 65536.0;
  for (auto _ : state) {
    for (int i = 0; i < kFull; ++i)
      points[i] = QPoint(static_cast<int>((i + 0.2) * kx + 10 + 0.49),
                         static_cast<int>((s[static_cast<size_t>(i)] + 32768.0) * ky + (kHeight - 10) + 0.49));
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(target.rect(), Qt::black);
    p.setPen(QPen(Qt::yellow, 0));
    p.drawPolyline(points);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kFull);
}

BENCHMARK(BM_XyDisplayPaint_524288)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_XyDisplayPaint_4000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_XyDisplaySetAndPaint_524288)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QCustomPlotAdaptive_524288)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainPolyline_524288)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the runs and, at the end, each ratio against its target.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration) {
        m_sums[name] += r.GetAdjustedRealTime();
        m_times[name] = m_sums[name] / ++m_counts[name];
      } else if (r.aggregate_name == "median") {
        m_times[name] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double ours = m_times["BM_XyDisplayPaint_524288"];
    const double shortTrace = m_times["BM_XyDisplayPaint_4000"];
    const double qcp = m_times["BM_QCustomPlotAdaptive_524288"];
    const double poly = m_times["BM_PlainPolyline_524288"];
    if (ours <= 0) return;
    auto line = [](const char* what, double ratio, const char* target, bool met) {
      std::printf("%-58s %8.2f  (target %s) %s\n", what, ratio, target, met ? "met" : "NOT MET");
    };
    if (qcp > 0) line("QCustomPlot adaptive / our paint, 524288 samples", qcp / ours, ">= 5", qcp / ours >= 5);
    if (poly > 0) line("plain polyline / our paint, 524288 samples", poly / ours, ">= 100", poly / ours >= 100);
    if (shortTrace > 0)
      line("our paint 524288 samples / 4000 samples", ours / shortTrace, "<= 1.5", ours / shortTrace <= 1.5);
  }

 private:
  std::map<std::string, double> m_times, m_sums;
  std::map<std::string, int> m_counts;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
