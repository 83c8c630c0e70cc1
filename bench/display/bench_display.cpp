// Paint of the waveform display offscreen at the fixed panel's size (246 x 189
// pixels), beside references measured in the same run, interleaved:
//   (a) QCustomPlot drawing the same 524288 samples with adaptive sampling,
//       antialiasing off, rendered with toPixmap; also the first paint after
//       new samples on both sides (our copy and block summary, its setData);
//   (b) a plain aliased polyline through every sample;
//   (c) our paint of a 4000-sample trace;
//   (d) a scaling series at 1000, 16384, 131072 and 524288 samples: two curves
//       against one.
// Run with QT_QPA_PLATFORM=offscreen.
#include <qcustomplot.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <cstdio>
#include <vector>

#include "display/xy_display.h"
#include "interleaved.h"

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

// QCustomPlot as the same plot: one graph, adaptive sampling, no antialiasing.
struct CCustomPlot {
  QCustomPlot plot;
  QCPGraph* graph;
  QVector<double> keys, values;
  explicit CCustomPlot(const std::vector<int16_t>& s) : graph(nullptr) {
    const int n = static_cast<int>(s.size());
    plot.resize(kWidth, kHeight);
    plot.setNotAntialiasedElements(QCP::aeAll);
    graph = plot.addGraph();
    graph->setAdaptiveSampling(true);
    graph->setPen(QPen(Qt::yellow));
    keys.resize(n);
    values.resize(n);
    for (int i = 0; i < n; ++i) {
      keys[i] = i;
      values[i] = s[static_cast<size_t>(i)];
    }
    graph->setData(keys, values, true);
    plot.setBackground(Qt::black);
    plot.xAxis->setRange(-0.2, n - 0.8);
    plot.yAxis->setRange(-32768.0, 32768.0);
  }
  bool Paint() {
    QPixmap pm = plot.toPixmap(kWidth, kHeight);
    return !pm.isNull();
  }
};

bool PlainPolyline(const std::vector<int16_t>& s, QImage& target, QPolygon& points) {
  const int n = static_cast<int>(s.size());
  const double kx = (kWidth - 20 - 1) / (n - 0.6), ky = (10.0 - (kHeight - 10) + 1) / 65536.0;
  for (int i = 0; i < n; ++i)
    points[i] = QPoint(static_cast<int>((i + 0.2) * kx + 10 + 0.49),
                       static_cast<int>((s[static_cast<size_t>(i)] + 32768.0) * ky + (kHeight - 10) + 0.49));
  QPainter p(&target);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(target.rect(), Qt::black);
  p.setPen(QPen(Qt::yellow, 0));
  p.drawPolyline(points);
  p.end();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int rounds = bench::Rounds(15);

  const std::vector<int16_t> full = Record(kFull), small = Record(kShort);
  CXyDisplay display, shortDisplay;
  SetUp(display, full);
  SetUp(shortDisplay, small);
  CCustomPlot custom(full);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  QPolygon points(kFull);
  bench::Case ours("CXyDisplay paint", [&] {
    display.render(&target);  // the widget's own paint: DrawItem and its blit
    return true;
  });
  bench::Case oursNew("CXyDisplay new samples + paint", [&] {
    display.SetTraceData(1, kFull, full.data());
    display.render(&target);
    return true;
  });
  bench::Case qcp("QCustomPlot adaptive toPixmap", [&] { return custom.Paint(); });
  bench::Case qcpNew("QCustomPlot setData + toPixmap", [&] {
    custom.graph->setData(custom.keys, custom.values, true);
    return custom.Paint();
  });
  bench::Case polyline("plain polyline of every sample", [&] { return PlainPolyline(full, target, points); });
  bench::Case shortTrace("CXyDisplay paint, 4000 samples", [&] {
    shortDisplay.render(&target);
    return true;
  });
  bench::Interleave({&ours, &oursNew, &qcp, &qcpNew, &polyline, &shortTrace}, rounds);
  std::printf("Paint at %d x %d; ratio reference/ours = times faster than the reference\n", kWidth, kHeight);
  bench::Pair("full memory (524288 samples)", ours, qcp, true);
  bench::Pair("first paint after new data, 524288 samples", oursNew, qcpNew, true);
  bench::Pair("full memory (524288 samples)", ours, polyline, true);
  bench::Pair("524288 samples against 4000 (ours/reference = cost of the long trace)", ours, shortTrace);

  std::printf("Scaling: paint by record length, two curves against one\n");
  for (const int n : {1000, 16384, 131072, 524288}) {
    const std::vector<int16_t> a = Record(n);
    std::vector<int16_t> b(a.rbegin(), a.rend());
    CXyDisplay one, two;
    SetUp(one, a);
    SetUp(two, a);
    two.SetTraceData(2, n, b.data());
    two.ShowTrace(2, true);
    bench::Case twoCurves("two curves", [&] {
      two.render(&target);
      return true;
    });
    bench::Case oneCurve("one curve", [&] {
      one.render(&target);
      return true;
    });
    bench::Interleave({&twoCurves, &oneCurve}, rounds);
    bench::Pair("paint, " + std::to_string(n) + " samples", twoCurves, oneCurve);
  }
  return 0;
}
