/*
 * Turns the display's state and a client rectangle into pixel geometry and an ordered list of
 * drawing operations. PaintXy computes one layout, whose conversions place everything else, then
 * appends pens, lines and texts through a small builder. Each shown trace goes through TracePath,
 * which reduces dense records to a minimum and a maximum per group of samples and reads whole
 * blocks from a summary built beforehand. A slower sample-by-sample form defines the exact points
 * the fast form has to give. Nothing is kept between calls, so the caller owns the samples, the
 * summaries and the output lists.
 */
#include "display/xy_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "samples/sample_scan.h"

namespace {

// Truncated pixel positions far outside the plot saturate well inside int.
constexpr double kPixelLimit = 1e9;

// Converting a double outside int's range is undefined in C++, so the limits are tested before the
// cast. The negated comparison also catches NaN, which ends up at the lower limit.
int SaturateToInt(double d) {
  if (!(d >= -kPixelLimit)) return static_cast<int>(-kPixelLimit);  // also NaN
  if (d > kPixelLimit) return static_cast<int>(kPixelLimit);
  return static_cast<int>(d);
}

// trunc(v) limited to [lo, hi].
int TruncLimited(double v, int lo, int hi) {
  // NaN fails the first test and gives lo, so the result is a usable index or number whatever the
  // input.
  double t = std::trunc(v);
  if (!(t >= lo)) return lo;
  if (t > hi) return hi;
  return static_cast<int>(t);
}

}  // namespace

// With x0 = 6, x1 = 406 and a range of 0 to 1000, kx is 0.399: 0 lands on 6 and 1000 on
// trunc(405.49) = 405, one short of x1.
double XyLayout::PixelXd(double x) const { return std::trunc((x - xMin) * kx + x0 + 0.49); }
double XyLayout::PixelYd(double y) const { return std::trunc((y - yMin) * ky + y1 + 0.49); }
int XyLayout::PixelX(double x) const { return SaturateToInt(PixelXd(x)); }
int XyLayout::PixelY(double y) const { return SaturateToInt(PixelYd(y)); }

double XyLayout::DataX(int X) const {
  // The same pixel span as in kx, so this undoes the scale. A span of zero would divide by zero
  // and returns the minimum instead.
  const int d = x1 - x0 - 1;
  return d == 0 ? xMin : (X - x0) * (xMax - xMin) / d + xMin;
}

double XyLayout::DataY(int Y) const {
  const int d = y0 - y1 + 1;
  return d == 0 ? yMin : (Y - y1) * (yMax - yMin) / d + yMin;
}

XyLayout ComputeXyLayout(const XyRect& c, int topBottomBarMode, int sideBarMode, double xMin, double xMax,
                         double yMin, double yMax) {
  XyLayout l;
  // A client of 500 by 300 gives M = 300 / 25 = 12. With side bars the plot then runs from x = 14
  // to 486, without them from 6 to 494. A tiny client can leave x1 below x0 or y1 below y0, which
  // callers have to test.
  l.M = std::max(std::min(c.R - c.L, c.B - c.T) / 25, 8);
  l.x0 = c.L + 6;
  l.x1 = c.R - 6;
  l.y0 = c.T + 6;
  l.y1 = c.B - 6;
  if (sideBarMode != 0) {
    l.x0 = c.L + l.M + 2;
    l.x1 = c.R - l.M - 2;
  }
  if (topBottomBarMode != 0) {
    l.y0 = c.T + l.M + 2;
    l.y1 = c.B - l.M - 2;
  }
  l.xMin = xMin;
  l.xMax = xMax;
  l.yMin = yMin;
  l.yMax = yMax;
  // An empty range has no scale; everything then sits on the plot's edge.
  l.kx = xMax > xMin ? (l.x1 - l.x0 - 1) / (xMax - xMin) : 0.0;
  // Negative for a plot taller than two rows, because y0 is the top: larger values get smaller
  // pixel rows. The row searches and the group extremes below depend on this direction.
  l.ky = yMax > yMin ? (l.y0 - l.y1 + 1) / (yMax - yMin) : 0.0;
  return l;
}

COLORREF DerivedAxisColor(COLORREF grid) {
  int c[3] = {GetRValue(grid), GetGValue(grid), GetBValue(grid)};
  // Taken before the loop changes the channels, so all three follow the same branch and keep their
  // proportions. RGB(128, 64, 0) becomes (192, 96, 0), white becomes (127, 127, 127), and the
  // largest product, 192, still fits a channel.
  const int top = std::max({c[0], c[1], c[2]});
  for (int& v : c) {
    if (top == 0)
      v = 64;
    else if (top <= 128)
      v = v + v / 2;
    else
      v = v / 2;
  }
  return RGB(c[0], c[1], c[2]);
}

// ---- traces ---------------------------------------------------------------

namespace {

// The clipping rule: clamp into the plot; a clamped point is outside; the pen
// only moves between two outside points.
class CClipPen {
 public:
  CClipPen(const XyLayout& l, std::vector<XyPoint>& out) : m_l(l), m_out(out) {}
  void Point(int X, int Y) {
    const int cx = std::clamp(X, m_l.x0, m_l.x1);
    const int cy = std::clamp(Y, m_l.y0, m_l.y1);
    const bool outside = cx != X || cy != Y;
    // A line from an outside point to an inside one starts at the clamped position on the edge.
    // Two outside points in a row give a move, even on opposite sides, so no line runs along the
    // border. The first point is a move because nothing precedes it.
    m_out.push_back({cx, cy, m_started && !(outside && m_prevOutside)});
    m_started = true;
    m_prevOutside = outside;
  }

 private:
  // Both are references, so the layout and the output vector have to outlive the pen.
  const XyLayout& m_l;
  std::vector<XyPoint>& m_out;
  bool m_started = false;
  bool m_prevOutside = false;
};

// Samples [first, last) of a record and the whole number of samples per pixel column. When empty
// is true the other fields are not to be used.
struct TraceRange {
  int first = 0, last = 0, step = 0;
  bool empty = true;
};

TraceRange VisibleRange(const XyLayout& l, const int16_t* samples, int count) {
  TraceRange r;
  // The ranges are tested as not-greater so that NaN limits count as empty too. Past this line the
  // column count used as a divisor is at least 1.
  if (!samples || count <= 0 || l.x1 < l.x0 || l.y1 < l.y0 || !(l.xMax > l.xMin) || !(l.yMax > l.yMin)) return r;
  r.first = TruncLimited(l.xMin, 0, count - 1);
  // trunc(x maximum) + 1, limited to [0, count]
  r.last = TruncLimited(std::trunc(l.xMax) + 1.0, 0, count);
  if (r.last - r.first < 1) return r;  // a lone move draws nothing
  // Rounded down: 5000 samples over 401 columns give 12, while 1001 give 2, which is below the
  // threshold for grouping.
  r.step = (r.last - r.first) / (l.x1 - l.x0 + 1);
  r.empty = false;
  return r;
}

void SampleBySample(const XyLayout& l, const int16_t* s, const TraceRange& r, CClipPen& pen) {
  for (int i = r.first; i < r.last; ++i) pen.Point(l.PixelX(i), l.PixelY(s[i]));
}

void EmitPair(CClipPen& pen, int X, int yMinRow, int iMin, int yMaxRow, int iMax) {
  // The extreme met first is drawn first, so the line joining one group to the next follows the
  // order of the samples. Equal indices put the larger row first.
  if (iMin < iMax) {
    pen.Point(X, yMinRow);
    pen.Point(X, yMaxRow);
  } else {
    pen.Point(X, yMaxRow);
    pen.Point(X, yMinRow);
  }
}

// Smallest v <= mx on the same pixel row as mx (rows fall as values rise).
int LowestValueOnRow(const XyLayout& l, int row, int mx) {
  // hi is on the row from the start and stays so, while everything below lo is known to be off it.
  // As rows only fall with rising values, the row's values form one unbroken run and can be
  // bisected.
  int lo = -32768, hi = mx;
  auto on = [&](int v) { return l.PixelY(v) == row; };
  // The row's lower boundary from the inverse of the conversion, then exact.
  const double g = std::floor((row + 1 - l.y1 - 0.49) / l.ky + l.yMin) + 1.0;
  const int guess = TruncLimited(g, lo, hi);
  // With ky = -0.01, y1 = 300, yMin = 0 and row 200 the guess is 9950, which is on the row, and
  // 9949 is not, so two probes normally settle it. Rounding can shift the guess by one, hence the
  // neighbours.
  for (int c : {guess, guess - 1, guess + 1}) {
    if (c < lo || c > hi) continue;
    if (on(c))
      hi = c;
    else
      lo = c + 1;
  }
  // Needed when the guess is further off, as for rows at or above the top of the client:
  // truncation toward zero makes row 0 cover both sides of zero, which the inverse formula does
  // not model.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (on(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Largest v >= mn on the same pixel row as mn.
int HighestValueOnRow(const XyLayout& l, int row, int mn) {
  // The mirror of the search above: lo is the value known to be on the row, and values above hi
  // are known to be off it.
  int lo = mn, hi = 32767;
  auto on = [&](int v) { return l.PixelY(v) == row; };
  const double g = std::floor((row - l.y1 - 0.49) / l.ky + l.yMin);
  const int guess = TruncLimited(g, lo, hi);
  for (int c : {guess, guess + 1, guess - 1}) {
    if (c < lo || c > hi) continue;
    if (on(c))
      lo = c;
    else
      hi = c - 1;
  }
  while (lo < hi) {
    // Rounded up, because lo = mid would otherwise never advance when hi is lo + 1 and the loop
    // would not end.
    const int mid = lo + (hi - lo + 1) / 2;
    if (on(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

}  // namespace

void TracePathReference(const XyLayout& l, const int16_t* s, int count, std::vector<XyPoint>& out) {
  const TraceRange r = VisibleRange(l, s, count);
  if (r.empty) return;
  CClipPen pen(l, out);
  if (r.step < 4) {
    SampleBySample(l, s, r, pen);
    return;
  }
  int X = l.PixelX(r.first);
  int Y = l.PixelY(s[r.first]);
  // The first sample is a point of its own and also seeds the first group's extremes, so that
  // group spans step + 1 samples.
  pen.Point(X, Y);
  int yLow = Y, yHigh = Y;  // smallest and largest pixel row of the group
  int iLow = 0, iHigh = 0;  // their sample indices; never reset between groups
  int n = 0;
  for (int i = r.first + 1; i < r.last; ++i) {
    X = l.PixelX(i);
    Y = l.PixelY(s[i]);
    // Strict comparisons keep the index of the first sample to reach a row; later samples on the
    // same row do not replace it. TracePath has to reproduce this tie rule.
    if (Y < yLow) {
      yLow = Y;
      iLow = i;
    }
    if (Y > yHigh) {
      yHigh = Y;
      iHigh = i;
    }
    // The pair is placed at the column of the group's last sample, not its first or middle one.
    if (++n == r.step) {
      EmitPair(pen, X, yLow, iLow, yHigh, iHigh);
      yLow = 32767;
      yHigh = -32767;
      n = 0;
    }
  }
  // The samples left over after the last full group still get their pair.
  if (n > 0) EmitPair(pen, X, yLow, iLow, yHigh, iHigh);
}

void CXySummary::Build(const int16_t* s, int count) {
  // Rounded up: 130 samples make 3 blocks, the last holding 2. A count of zero or less empties
  // both vectors and reads no samples. Build again whenever the samples change, since TracePath
  // compares only the number of blocks.
  const int blocks = count > 0 ? (count + kBlock - 1) / kBlock : 0;
  mins.resize(static_cast<size_t>(blocks));
  maxs.resize(static_cast<size_t>(blocks));
  for (int j = 0; j < blocks; ++j) {
    const int a = j * kBlock;
    sfp::MinMax(s + a, static_cast<size_t>(std::min(kBlock, count - a)), mins[j], maxs[j]);
  }
}

namespace {

// Extremes of s[a..b] and, of the samples <= lo or >= hi, the first: through
// the summary's whole blocks where it has them.
class CGroupScan {
 public:
  CGroupScan(const int16_t* s, const CXySummary* summary) : m_s(s), m_sum(summary) {}

  void MinMax(int a, int b, int16_t& mn, int16_t& mx) const {
    int fb, lb;
    // For a = 100 and b = 499 the blocks are 2 to 6, covering 128 to 447; samples 100 to 127 and
    // 448 to 499 are read directly below.
    if (!Blocks(a, b, fb, lb)) {
      sfp::MinMax(m_s + a, static_cast<size_t>(b - a + 1), mn, mx);
      return;
    }
    constexpr int K = CXySummary::kBlock;
    int16_t lo, hi, l2, h2;
    // The smallest block minimum is the minimum of all their samples, and likewise for the maxima.
    // The other result of each call is discarded, and h2 and l2 are reused for the ends.
    sfp::MinMax(m_sum->mins.data() + fb, static_cast<size_t>(lb - fb), lo, h2);
    sfp::MinMax(m_sum->maxs.data() + fb, static_cast<size_t>(lb - fb), l2, hi);
    if (a < fb * K) {
      sfp::MinMax(m_s + a, static_cast<size_t>(fb * K - a), l2, h2);
      lo = std::min(lo, l2), hi = std::max(hi, h2);
    }
    if (lb * K <= b) {
      sfp::MinMax(m_s + lb * K, static_cast<size_t>(b - lb * K + 1), l2, h2);
      lo = std::min(lo, l2), hi = std::max(hi, h2);
    }
    mn = lo, mx = hi;
  }

  // Index (absolute) of the first sample in [a, b] that is <= lo or >= hi.
  int FindFirst(int a, int b, int lo, int hi) const {
    int fb, lb;
    // Callers pass thresholds that some sample in [a, b] is known to meet, so the search ends
    // inside the range.
    if (!Blocks(a, b, fb, lb)) return a + static_cast<int>(sfp::FindFirstOutside(m_s + a, static_cast<size_t>(b - a + 1), lo, hi));
    constexpr int K = CXySummary::kBlock;
    if (a < fb * K) {
      const int n = fb * K - a;
      const int i = static_cast<int>(sfp::FindFirstOutside(m_s + a, static_cast<size_t>(n), lo, hi));
      if (i < n) return a + i;
    }
    const size_t nb = static_cast<size_t>(lb - fb);
    // The earlier of the two blocks is the one to open: a block extreme is itself a sample, so a
    // block that passes either test surely holds a match. Head, blocks and tail are tried in index
    // order, which makes the result the first match overall.
    const size_t j = std::min(sfp::FindFirstAtLeast(m_sum->maxs.data() + fb, nb, hi),
                              sfp::FindFirstAtMost(m_sum->mins.data() + fb, nb, lo));
    if (j < nb) {
      const int start = (fb + static_cast<int>(j)) * K;
      return start + static_cast<int>(sfp::FindFirstOutside(m_s + start, static_cast<size_t>(K), lo, hi));
    }
    const int i = lb * K + static_cast<int>(sfp::FindFirstOutside(m_s + lb * K, static_cast<size_t>(b - lb * K + 1), lo, hi));
    // An empty tail, when b ends exactly on a block, would give b + 1; the limit keeps the index
    // inside the range.
    return std::min(i, b);
  }

 private:
  // Whole blocks [fb, lb) inside [a, b]; false when too few to be worth it.
  bool Blocks(int a, int b, int& fb, int& lb) const {
    constexpr int K = CXySummary::kBlock;
    if (!m_sum || b - a + 1 < 4 * K) return false;
    // The first block rounds up and the end rounds down, so no block reaches past a or b. The size
    // test keeps the reads inside the summary.
    fb = (a + K - 1) / K;
    lb = (b + 1) / K;
    return lb - fb >= 2 && static_cast<size_t>(lb) <= m_sum->mins.size();
  }

  const int16_t* m_s;
  const CXySummary* m_sum;
};

}  // namespace

void TracePath(const XyLayout& l, const int16_t* s, int count, std::vector<XyPoint>& out, const CXySummary* summary) {
  // As pixel rows are monotonic in the value, only a group's minimum and maximum need converting,
  // not every sample. The groups, columns and order of points have to match the reference exactly.
  const TraceRange r = VisibleRange(l, s, count);
  if (r.empty) return;
  // Rows beyond +-32767 would not beat the group's start values; that corner
  // is left to the straightforward form.
  if (r.step < 4 || !(l.PixelYd(32767) > -32767.0) || !(l.PixelYd(-32768) < 32767.0)) {
    TracePathReference(l, s, count, out);
    return;
  }
  CClipPen pen(l, out);
  out.reserve(out.size() + 2 * static_cast<size_t>((r.last - r.first) / r.step) + 4);
  pen.Point(l.PixelX(r.first), l.PixelY(s[r.first]));
  // Group 0 is sample first and the step samples after it; then step each.
  int a = r.first;
  // With step 12 and first 0 the groups are 0 to 12, 13 to 24, 25 to 36 and so on, the last one
  // cut at the end of the range.
  int b = std::min(r.first + r.step, r.last - 1);
  const CGroupScan scan(s, summary && summary->mins.size() == static_cast<size_t>((count + CXySummary::kBlock - 1) /
                                                                                  CXySummary::kBlock)
                              ? summary
                              : nullptr);
  while (a <= b) {
    int16_t mn, mx;
    scan.MinMax(a, b, mn, mx);
    // Pixel rows fall as values rise: the smallest row is the largest value's.
    const int yLow = l.PixelY(mx);
    const int yHigh = l.PixelY(mn);
    const int X = l.PixelX(b);
    // Both points are still emitted, since the reference emits a pair for every group. It also
    // spares the row searches a division by a ky of zero, which puts all values on one row.
    if (yLow == yHigh) {
      pen.Point(X, yLow);
      pen.Point(X, yLow);
    } else {
      // Which extreme row the sample-by-sample scan meets first: the first
      // sample on either row decides.
      const int onTop = LowestValueOnRow(l, yLow, mx);
      const int onBottom = HighestValueOnRow(l, yHigh, mn);
      // Comparing the positions of mx and mn would not do. In 100, 5, 101, with 100 and 101 on one
      // row, the maximum comes last, yet the reference meets the top row at the first sample. Any
      // value from onTop up, or from onBottom down, therefore counts as a hit.
      if (s[scan.FindFirst(a, b, onBottom, onTop)] >= onTop) {
        pen.Point(X, yLow);
        pen.Point(X, yHigh);
      } else {
        pen.Point(X, yHigh);
        pen.Point(X, yLow);
      }
    }
    a = b + 1;
    b = std::min(b + r.step, r.last - 1);
  }
}

// ---- the paint --------------------------------------------------------------

namespace {

class CDrawingBuilder {
 public:
  explicit CDrawingBuilder(XyDrawing& d) : m_d(d) {}
  // Returns the index of an equal pen if there is one, so each distinct pen is listed once. Pens
  // are only appended, so an index stays valid for the rest of the paint.
  int Pen(COLORREF color, int width, bool dotted = false) {
    const XyPen p{color, width, dotted};
    for (size_t i = 0; i < m_d.pens.size(); ++i)
      if (m_d.pens[i] == p) return static_cast<int>(i);
    m_d.pens.push_back(p);
    return static_cast<int>(m_d.pens.size() - 1);
  }
  void Select(int pen) { m_d.ops.push_back({XyOp::SelectPen, 0, 0, pen, 0}); }
  void Move(int x, int y) { m_d.ops.push_back({XyOp::MoveTo, x, y, 0, 0}); }
  void Line(int x, int y) { m_d.ops.push_back({XyOp::LineTo, x, y, 0, 0}); }
  // The end pixel is left out when replayed: a segment from y1 to y0 covers y1 down to y0 + 1.
  void Segment(int xa, int ya, int xb, int yb) {
    Move(xa, ya);
    Line(xb, yb);
  }
  void Fill(const XyRect& r) { m_d.ops.push_back({XyOp::FillBlack, r.L, r.T, r.R, r.B}); }
  void Text(int x, int y, std::string text) {
    m_d.texts.push_back(std::move(text));
    m_d.ops.push_back({XyOp::Text, x, y, static_cast<int>(m_d.texts.size() - 1), 0});
  }

 private:
  XyDrawing& m_d;
};

// Pixel positions origin + k * delta for k = 1, 2, ... while within [lo, hi]
// (delta of either sign), skipping every skipEvery-th when skipEvery > 0.
// The walk starts at the first k that can reach the range, so an origin far
// outside the plot costs nothing; a spacing under a quarter pixel marks every
// pixel of the range once.
template <typename F>
void Walk(double origin, double delta, int lo, int hi, int skipEvery, F&& fn) {
  // The negated tests also turn away NaN. A zero spacing would never leave the origin.
  if (!(std::fabs(delta) > 0.0) || lo > hi || !(std::fabs(origin) < 1e12)) return;
  if (std::fabs(delta) < 0.25) {
    for (int p = lo; p <= hi; ++p) fn(p);
    return;
  }
  // Steps to the near end of the range.
  const double toRange = delta > 0 ? (lo - origin) / delta : (hi - origin) / delta;
  // Starting at 1 leaves the origin itself to the caller. For origin -1000, delta 30 and lo 6 the
  // walk starts at k = 33, position -10, which is skipped, and the first mark is at 20.
  double k = std::max(1.0, std::floor(toRange));
  // The range holds at most (hi - lo) / |delta| + 1 positions.
  for (int left = 4 * (hi - lo) + 8; left > 0; --left, k += 1.0) {
    // Multiplied afresh from k instead of summed, so rounding errors do not build up along the
    // walk.
    const double pos = origin + k * delta;
    if (delta > 0 ? pos > hi : pos < lo) break;
    if (skipEvery > 0 && std::fmod(k, skipEvery) == 0.0) continue;
    const double t = std::trunc(pos);
    if (t >= lo && t <= hi) fn(static_cast<int>(t));
  }
}

}  // namespace

std::string ZoomStartText(double position) {
  char buf[64];
  // The fraction is dropped, so 1234.9 reads 1234. The limits keep the value within int and the
  // text well within the buffer.
  std::snprintf(buf, sizeof buf, "  Zoom Start Point %ld  ", static_cast<long>(TruncLimited(position, -2000000000, 2000000000)));
  return buf;
}

std::string ZoomStopText(double position) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "  Zoom Stop Point %ld  ", static_cast<long>(TruncLimited(position, -2000000000, 2000000000)));
  return buf;
}

void PaintXy(const CXyState& s, const XyRect& c, const XyColors& colors, int textHeight, XyDrawing& out) {
  // The lists are emptied first, so one XyDrawing can be reused for every paint. Operations are
  // replayed in order and later ones cover earlier ones: background, frame, grid, markers,
  // readout, then traces on top.
  out.pens.clear();
  out.ops.clear();
  out.texts.clear();
  CDrawingBuilder g(out);
  const XyLayout l = ComputeXyLayout(c, s);
  const int L = c.L, T = c.T, R = c.R, B = c.B, M = l.M;
  const int x0 = l.x0, x1 = l.x1, y0 = l.y0, y1 = l.y1;

  g.Select(g.Pen(RGB(0, 0, 0), 1));
  g.Fill(c);

  // Frame bars.
  if (s.sideBarMode != 0) {
    g.Select(g.Pen(colors.grey, M));
    // A pen of width M centred M / 2 from the edge fills the whole bar. With both kinds of bar,
    // left and top are grey, right and bottom light grey, and the light ones stop where the grey
    // ones begin.
    g.Segment(L + M / 2, B, L + M / 2, T);
    int start = T;
    if (s.topBottomBarMode != 0) {
      g.Segment(L, T + M / 2, R, T + M / 2);
      g.Select(g.Pen(colors.lightGrey, M));
      start = T + M;
    }
    g.Segment(R - M / 2, start, R - M / 2, B);
    if (s.topBottomBarMode != 0) g.Segment(R, B - M / 2, L + M, B - M / 2);
  } else if (s.topBottomBarMode != 0) {
    g.Select(g.Pen(colors.grey, M));
    g.Segment(L, T + M / 2, R, T + M / 2);
    g.Segment(R, B - M / 2, L, B - M / 2);
  }

  // Bevelled frame.
  g.Select(g.Pen(colors.shadow, 4));
  g.Segment(L + 2, B, L + 2, T);
  g.Segment(L, T + 2, R, T + 2);
  g.Select(g.Pen(colors.highlight, 4));
  g.Segment(R - 2, T + 5, R - 2, B);
  g.Segment(R, B - 2, L + 5, B - 2);
  // The same pen as for the background, so this gets its existing index and adds nothing to the
  // list.
  const int black = g.Pen(RGB(0, 0, 0), 1);
  g.Select(black);
  g.Move(L, B);
  g.Line(L, T);
  g.Line(R - 1, T);
  g.Line(R - 1, B - 1);
  g.Line(L, B - 1);
  g.Line(L + 4, B - 4);
  g.Segment(L, T, L + 4, T + 4);
  g.Segment(R, T, R - 4, T + 4);
  g.Segment(R, B, R - 4, B - 4);
  g.Move(L + 4, B - 4);
  g.Line(L + 4, T + 4);
  g.Line(R - 4, T + 4);
  g.Line(R - 4, B - 4);
  g.Line(L + 4, B - 4);

  // A client too small to leave a plot still gets its background and frame.
  if (x1 >= x0 && y1 >= y0) {
    // How far ticks and lines reach into the bars. M is at least 8, so this is at least 4.
    const int E = M - 4;
    const int gridPen = g.Pen(s.gridColor, 1);
    const int axisPen = g.Pen(DerivedAxisColor(s.gridColor), 1);
    const bool xRange = s.xMax > s.xMin, yRange = s.yMax > s.yMin;
    // Kept as doubles because an origin far outside the plot would saturate as an int and shift
    // every grid line measured from it.
    const double PX = l.PixelXd(s.xOrigin), PY = l.PixelYd(s.yOrigin);
    const bool tb2 = s.topBottomBarMode == 2, side2 = s.sideBarMode == 2;

    // Axes.
    if (xRange && PX >= x0 && PX <= x1) {
      const int X = static_cast<int>(PX);
      // In mode 2 the black line runs on into the bars; the coloured one then covers only the plot
      // part and leaves black ends in the bars.
      g.Select(black);
      if (tb2)
        g.Segment(X, y1 + E, X, y0 - E);
      else
        g.Segment(X, y1, X, y0);
      g.Select(axisPen);
      g.Segment(X, y1, X, y0);
    }
    if (yRange && PY >= y0 && PY <= y1) {
      const int Y = static_cast<int>(PY);
      g.Select(black);
      if (side2)
        g.Segment(x0 - E, Y, x1 + E, Y);
      else
        g.Segment(x0, Y, x1, Y);
      g.Select(axisPen);
      g.Segment(x0, Y, x1, Y);
    }

    // Four minor ticks split a major step into five: a step of 100 at 0.399 pixels per unit gives
    // 7.98 pixels. The results are used only where the minor count is above 0.
    const double xMinorPx = s.xMajorStep * l.kx / (s.xMinorCount + 1);
    const double yMinorPx = s.yMajorStep * l.ky / (s.yMinorCount + 1);
    const bool xSteps = xRange && s.xMajorStep > 0;
    const bool ySteps = yRange && s.yMajorStep > 0;

    // X minor ticks, with the grid's crossings as short vertical dashes.
    if (s.xMinorCount > 0 && xSteps) {
      auto tick = [&](int X) {
        if (tb2) {
          g.Select(black);
          g.Move(X, y1 + E / 2);
          g.Line(X, y1);
          g.Select(gridPen);
          // No move here: the line goes on from where the black one ended, so a pen change has to
          // leave the current position alone.
          g.Line(X, y1 - 3);
        } else {
          g.Select(gridPen);
          g.Segment(X, y1, X, y1 - 3);
        }
        g.Select(gridPen);
        g.Segment(X, y0 + 3, X, y0);
        if (tb2) {
          g.Select(black);
          g.Line(X, y0 - E / 2);
        }
        if (ySteps) {
          g.Select(gridPen);
          auto dash = [&](int Y) { g.Segment(X, Y - 3, X, Y + 3); };
          // Walk leaves out its origin, so the dash there is drawn separately. The range is 3
          // pixels tighter at both ends to keep whole dashes inside the plot.
          if (PY >= y0 + 3 && PY <= y1 - 3) dash(static_cast<int>(PY));
          Walk(PY, yMinorPx, y0 + 3, y1 - 3, 0, dash);
          Walk(PY, -yMinorPx, y0 + 3, y1 - 3, 0, dash);
        }
      };
      // Every (count + 1)-th position is a major line, drawn further down, and is skipped. One
      // call goes each way from the origin.
      Walk(PX, xMinorPx, x0, x1, s.xMinorCount + 1, tick);
      Walk(PX, -xMinorPx, x0, x1, s.xMinorCount + 1, tick);
    }

    // Y minor ticks, with horizontal dashes off the vertical axis.
    if (s.yMinorCount > 0 && ySteps) {
      auto tick = [&](int Y) {
        if (side2) {
          g.Select(black);
          g.Move(x0 - E / 2, Y);
          g.Line(x0, Y);
          g.Select(gridPen);
          g.Line(x0 + 3, Y);
        } else {
          g.Select(gridPen);
          g.Segment(x0, Y, x0 + 3, Y);
        }
        g.Select(gridPen);
        g.Segment(x1 - 3, Y, x1, Y);
        if (side2) {
          g.Select(black);
          g.Line(x1 + E / 2, Y);
        }
        if (xSteps) {
          g.Select(gridPen);
          auto dash = [&](int X) { g.Segment(X - 3, Y, X + 3, Y); };
          Walk(PX, xMinorPx, x0 + 3, x1 - 3, 0, dash);
          Walk(PX, -xMinorPx, x0 + 3, x1 - 3, 0, dash);
        }
      };
      // Upward on the screen first (ky is negative), then downward.
      Walk(PY, yMinorPx, y0, y1, s.yMinorCount + 1, tick);
      Walk(PY, -yMinorPx, y0, y1, s.yMinorCount + 1, tick);
    }

    // Major vertical lines (the axis stands at j = 0).
    if (xSteps) {
      auto major = [&](int X) {
        if (tb2) {
          g.Select(black);
          g.Segment(X, y1 + E, X, y0 - E);
        }
        g.Select(gridPen);
        g.Segment(X, y1, X, y0);
      };
      // The origin is left out both ways, so the grid colour does not paint over the axis drawn
      // earlier.
      Walk(PX, s.xMajorStep * l.kx, x0, x1, 0, major);
      Walk(PX, -s.xMajorStep * l.kx, x0, x1, 0, major);
    }

    // Major horizontal lines.
    if (ySteps) {
      auto major = [&](int Y) {
        if (s.sideBarMode != 0) {
          g.Select(black);
          g.Segment(x0 - E, Y, x1 + E, Y);
        }
        g.Select(gridPen);
        g.Segment(x0, Y, x1, Y);
      };
      Walk(PY, s.yMajorStep * l.ky, y0, y1, 0, major);
      Walk(PY, -s.yMajorStep * l.ky, y0, y1, 0, major);
    }

    // Dotted markers.
    for (const CXyMarker& m : s.markers) {
      if (m.kind == 0) continue;
      g.Select(g.Pen(m.color, 1, true));
      if (m.kind == 1 && yRange) {
        // Saturated positions lie far outside the plot, so the range test drops them without
        // overflow.
        const int Y = l.PixelY(m.position);
        if (Y >= y0 && Y <= y1) g.Segment(x0, Y, x1, Y);
      } else if (m.kind == 2 && xRange) {
        const int X = l.PixelX(m.position);
        if (X >= x0 && X <= x1) g.Segment(X, y1, X, y0);
      }
    }

    // Zoom readout.
    if (s.markers[0].position < s.markers[1].position) {
      // Depends only on the two positions, not on the markers' kinds. With both at their initial
      // 0.0 nothing is written.
      g.Text(x0 + E + 5, y0 + E, ZoomStartText(s.markers[0].position));
      g.Text(x0 + E + 5, y0 + E + textHeight, ZoomStopText(s.markers[1].position));
    }

    // Traces.
    std::vector<XyPoint> path;
    for (int t = 0; t < kXyTraces; ++t) {
      const CXyTrace& tr = s.traces[t];
      if (tr.state != 1 || !tr.samples) continue;
      // Emptied for each trace because TracePath appends; the memory is kept for the next one.
      // Higher trace numbers are drawn later and cover lower ones.
      path.clear();
      TracePath(l, tr.samples, tr.count, path, tr.summary);
      if (path.empty()) continue;
      g.Select(g.Pen(s.traceColors[t], 1));
      for (const XyPoint& p : path) {
        if (p.line)
          g.Line(p.x, p.y);
        else
          g.Move(p.x, p.y);
      }
    }
  }
}
