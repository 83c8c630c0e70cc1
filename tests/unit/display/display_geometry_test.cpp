/*
 * Checks how samples and display settings become pixels, without opening a window. ComputeXyLayout
 * turns a rectangle, the bar modes and the axis ranges into a plot area with scale factors;
 * TracePath uses that layout to turn samples into moves and lines, and PaintXy records the grid,
 * axes, markers and readout as a list of drawing operations. The quick trace paths, with and
 * without a CXySummary built beforehand from the same samples, are held against
 * TracePathReference. Guarded memory shows that samples out of view are not read, and the scan
 * kernels are compared with plain loops.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "samples/sample_scan.h"
#include "display/xy_geometry.h"

namespace {

// The fixed panel's display: 164 x 116 dialog units = 246 x 189 pixels.
constexpr XyRect kPanelRect{0, 0, 246, 189};

// Runs the trace without a block summary into a fresh vector, so the point counts in the tests
// belong to this call alone.
std::vector<XyPoint> Path(const XyLayout& l, const std::vector<int16_t>& s) {
  std::vector<XyPoint> out;
  TracePath(l, s.data(), static_cast<int>(s.size()), out);
  return out;
}

// Top/bottom bars move only y0 and y1, side bars only x0 and x1. A side with bars is inset by M +
// 2, one without by 6. For the 600 x 400 control M is 400 / 25 = 16, so x0 = 18 and x1 = 600 - 18
// = 582.
TEST(XyLayout, BarWidthAndPlotRectangle) {
  // rc holds left, top, right and bottom, not a width and height: in the offset row x1 = 510 - 12
  // = 498.
  struct Case {
    XyRect rc;
    int topBottom, side;
    int M, x0, x1, y0, y1;
    const char* fault;
  } cases[] = {
      {kPanelRect, 0, 0, 8, 6, 240, 6, 183, "no bars: 6-pixel margins"},
      {kPanelRect, 1, 2, 8, 10, 236, 10, 179, "fixed panel modes: M + 2 on all sides"},
      {kPanelRect, 1, 0, 8, 6, 240, 10, 179, "top/bottom bars only"},
      {kPanelRect, 0, 1, 8, 10, 236, 6, 183, "side bars only"},
      {{0, 0, 600, 400}, 1, 1, 16, 18, 582, 18, 382, "M = shorter side / 25"},
      {{0, 0, 600, 210}, 2, 2, 8, 10, 590, 10, 200, "M at least 8 (210 / 25 = 8 exactly)"},
      {{0, 0, 100, 100}, 1, 1, 8, 10, 90, 10, 90, "small control: M floors at 8"},
      {{10, 20, 510, 270}, 1, 1, 10, 22, 498, 32, 258, "offset client rectangle"},
  };
  for (const Case& c : cases) {
    XyLayout l = ComputeXyLayout(c.rc, c.topBottom, c.side, 0, 1000, 0, 32767);
    EXPECT_EQ(l.M, c.M) << c.fault;
    EXPECT_EQ(l.x0, c.x0) << c.fault;
    EXPECT_EQ(l.x1, c.x1) << c.fault;
    EXPECT_EQ(l.y0, c.y0) << c.fault;
    EXPECT_EQ(l.y1, c.y1) << c.fault;
  }
}

TEST(XyLayout, PixelConversionAdds049AndTruncates) {
  // x1 - x0 - 1 = 100 pixels for 100 units: one pixel per unit from x0 = 6.
  XyLayout l = ComputeXyLayout({0, 0, 113, 113}, 0, 0, 0.0, 100.0, 0.0, 100.0);
  // The pixel numbers below hold only at one pixel per unit, so the test stops here if the scale
  // differs.
  ASSERT_DOUBLE_EQ(l.kx, 1.0);
  struct Case {
    double x;
    int X;
    const char* fault;
  } cases[] = {
      {10.0, 16, "integral position"},
      {10.505, 16, "0.5 instead of 0.49 would give 17"},
      {10.52, 17, "0.52 + 0.49 crosses"},
      {-6.8, 0, "negative positions truncate toward zero, not floor"},
  };
  // Worked for 10.505: 6 + 10.505 + 0.49 = 16.995, cut to 16. For -6.8 the sum is -0.31, which
  // truncates to 0 where floor would give -1.
  for (const Case& c : cases) EXPECT_EQ(l.PixelX(c.x), c.X) << c.fault;
  // ky is negative: larger values lie higher; y = 0 sits on y1.
  EXPECT_EQ(l.PixelY(0.0), l.y1);
  // ky is (6 - 107 + 1) / 100 = -1, so the value 100 lands at 107 - 100 + 0.49 = 7.49, pixel 7.
  EXPECT_EQ(l.PixelY(100.0), l.y0 + 1) << "the span covers y0 - y1 + 1 pixels: the top value sits at y0 + 1";
  EXPECT_EQ(l.PixelX(100.0), l.x1 - 1) << "and x1 - x0 - 1 on x";
  EXPECT_EQ(l.PixelY(49.495), l.y1 - 50) << "0.5 instead of 0.49 would give y1 - 49";
  // Pixel to data, the inverse without 0.49.
  EXPECT_DOUBLE_EQ(l.DataX(16), 10.0);
  // Twenty pixels above y1 is the value 20, as ky is -1.
  EXPECT_DOUBLE_EQ(l.DataY(l.y1 - 20), 20.0);
}

// The choice between brightening and halving covers the whole colour, the arithmetic each
// component. In (129, 10, 0) the 129 causes halving, so 10 becomes 5 and not 15. Black is a case
// of its own, since one and a half times zero would leave the axes as dark as the grid.
TEST(XyLayout, DerivedAxisColour) {
  struct Case {
    COLORREF grid, axis;
    const char* fault;
  } cases[] = {
      {RGB(128, 128, 128), RGB(192, 192, 192), "the fixed panel's grey grid gives light grey axes"},
      {RGB(0, 0, 0), RGB(64, 64, 64), "black grid: every component 64"},
      {RGB(100, 50, 0), RGB(150, 75, 0), "at most 128: one and a half, per component"},
      {RGB(129, 10, 0), RGB(64, 5, 0), "above 128: half (integer), per component"},
      {RGB(255, 255, 255), RGB(127, 127, 127), "white grid"},
  };
  for (const Case& c : cases) EXPECT_EQ(DerivedAxisColor(c.grid), c.axis) << c.fault;
}

// A point gets a line if its sample or the one before it is inside the y range. With 50, 200, 300,
// 250, 50 the step out to 200 and the step back to 50 are drawn, while the two between them only
// move the position along the edge.
TEST(TracePath, SampleBySampleWithClipping) {
  // y range 0..100; values beyond it lie outside and are clamped to the edges.
  XyLayout l = ComputeXyLayout({0, 0, 113, 113}, 0, 0, 0.0, 100.0, 0.0, 100.0);
  struct Case {
    std::vector<int16_t> samples;
    std::vector<bool> lines;
    const char* fault;
  } cases[] = {
      {{50, 60, 70}, {false, true, true}, "inside: a move, then lines"},
      {{50, 200, 300, 250, 50}, {false, true, false, false, true},
       "a run outside the top moves only: no line along the edge"},
      {{-5, -9, 40}, {false, false, true}, "starts outside below, comes back in with a line"},
      {{200, -50}, {false, false}, "top edge to bottom edge, both outside: no stroke across"},
  };
  for (const Case& c : cases) {
    auto p = Path(l, c.samples);
    ASSERT_EQ(p.size(), c.lines.size()) << c.fault;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].line, c.lines[i]) << c.fault << " at " << i;
      // Clamping changes y alone; a sample out of range keeps its own x.
      EXPECT_EQ(p[i].x, l.PixelX(static_cast<double>(i))) << c.fault;
      EXPECT_GE(p[i].y, l.y0);
      EXPECT_LE(p[i].y, l.y1);
    }
  }
  auto p = Path(l, {50, 200});
  // Unclamped, 200 would land at about 107 - 200 = -93, far above the plot.
  EXPECT_EQ(p[1].y, l.y0) << "clamped onto the top edge";
}

// With more samples than columns each group becomes one vertical stroke through its minimum and
// maximum. The extreme that occurs first is drawn first, so the line joining two groups leaves
// from the later one.
TEST(TracePath, MinMaxColumnsKeepTheOrderOfOccurrence) {
  // 8 samples, plot 2 pixels wide would be too narrow to build; use a plot
  // of 100 columns and 400 samples: step 4, the first group is 5 samples.
  XyLayout l = ComputeXyLayout({0, 0, 111, 113}, 0, 0, 0.0, 399.0, -32768.0, 65535.0);
  ASSERT_EQ(l.x1 - l.x0 + 1, 100);
  std::vector<int16_t> s(400, 0);
  // Group 1 (samples 5..8): maximum first, then minimum.
  s[6] = 20000;
  s[7] = -20000;
  // Group 2 (samples 9..12): minimum first, then maximum.
  s[9] = -10000;
  // Sample 12 is the last of group 2 and sample 9 the first, so a group limit wrong by one would
  // lose one of these extremes.
  s[12] = 10000;
  auto p = Path(l, s);
  // One move plus two points per group: group 0 takes samples 0 to 4, and the other 395 samples in
  // steps of 4 make 99 more groups. Group g therefore sits at indices 1 + 2g and 2 + 2g.
  ASSERT_EQ(p.size(), 1u + 2u * 100u);
  EXPECT_FALSE(p[0].line);
  // Group 0: all zero; group 1 at the X of sample 8.
  EXPECT_EQ(p[3].x, l.PixelX(8));
  EXPECT_EQ(p[3].y, l.PixelY(20000)) << "the maximum occurred first: drawn first";
  EXPECT_EQ(p[4].y, l.PixelY(-20000));
  EXPECT_EQ(p[5].x, l.PixelX(12));
  EXPECT_EQ(p[5].y, l.PixelY(-10000)) << "the minimum occurred first: drawn first";
  EXPECT_EQ(p[6].y, l.PixelY(10000));
}

TEST(TracePath, TwentyThousandSamplesOnThreeHundredPixels) {
  // 300 columns: step 20000 / 300 = 66 samples per stroke.
  XyLayout l = ComputeXyLayout({0, 0, 311, 200}, 0, 0, -0.2, 19999.2, -32768.0, 65536.0);
  ASSERT_EQ(l.x1 - l.x0 + 1, 300);
  std::vector<int16_t> s(20000);
  for (int i = 0; i < 20000; ++i) s[i] = static_cast<int16_t>(20000 * std::sin(i * 0.01));
  auto p = Path(l, s);
  // A move, then one vertical pair per group: group 0 is 67 samples, then 66.
  const size_t groups = 1 + (19999 - 66 + 65) / 66;
  // The division rounds up: 19998 / 66 = 303, plus group 0 makes 304 groups and 609 points. That
  // is four strokes more than there are columns, because the step 66 was rounded down.
  ASSERT_EQ(p.size(), 1 + 2 * groups);
  for (size_t g = 0; g < groups; ++g) {
    const XyPoint& a = p[1 + 2 * g];
    const XyPoint& b = p[2 + 2 * g];
    EXPECT_EQ(a.x, b.x) << "a vertical stroke per group";
    // Group 302 ends at sample 19998, so the last group holds sample 19999 alone and its computed
    // end of 20064 has to be cut.
    const int lastSample = std::min(66 + 66 * static_cast<int>(g), 19999);
    EXPECT_EQ(a.x, l.PixelX(lastSample)) << "at the X of the group's last sample";
  }
  // 0.2 units are far less than a pixel here, so 6 plus that fraction plus 0.49 still truncates to
  // 6.
  EXPECT_EQ(p[0].x, l.x0) << "sample 0 at the left edge with the axes starting at -0.2";
}

TEST(TracePath, ZoomedRangeStartsAtItsOwnSample) {
  XyLayout l = ComputeXyLayout(kPanelRect, 1, 2, 100.0, 300.0, -32768.0, 65536.0);
  std::vector<int16_t> s(1000);
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i * 30 - 15000);
  auto p = Path(l, s);
  // The plot has 227 columns for 201 visible samples, so the integer step 201 / 227 is 0 and no
  // grouping takes place.
  ASSERT_EQ(p.size(), 201u) << "samples 100 to 300 only, sample by sample (step 0)";
  EXPECT_EQ(p.front().x, l.x0);
  EXPECT_EQ(p.front().y, l.PixelY(s[100]));
  EXPECT_EQ(p.back().x, l.PixelX(300));
}

// Maps a record so that everything outside [first, last) sits on pages that
// cannot be read: a visit there ends the process.
class CGuardedRecord {
 public:
  // Reserves the visible pages plus one guard page on either side, all unreadable, then opens the
  // middle. With 4096-byte pages, 200001 samples need 400002 bytes, which is 98 readable pages out
  // of 100. Sample last would be the first thing on the rear guard page, so reading one too far
  // stops the process.
  CGuardedRecord(int count, int first, int last) : m_count(count) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t visBytes = static_cast<size_t>(last - first) * 2;
    const size_t visPages = (visBytes + page - 1) / page;
    m_size = (visPages + 2) * page;
    m_map = static_cast<char*>(mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    char* vis = m_map + page;
    mprotect(vis, visPages * page, PROT_READ | PROT_WRITE);
    // Align the end of the visible samples with the end of the readable pages.
    int16_t* visStart = reinterpret_cast<int16_t*>(vis + visPages * page - visBytes);
    // The product needs 64 bits: from i = 271182 on, i * 7919 no longer fits in 32-bit int. The
    // values run from -15000 to 14999.
    for (int i = 0; i < last - first; ++i) visStart[i] = static_cast<int16_t>((int64_t{i} * 7919) % 30000 - 15000);
    // Moved back by first, so callers index with record positions: m_samples[first] is
    // visStart[0].
    m_samples = visStart - first;  // never dereferenced outside [first, last)
  }
  ~CGuardedRecord() { munmap(m_map, m_size); }
  const int16_t* Samples() const { return m_samples; }
  int Count() const { return m_count; }

 private:
  // The length the record claims to have; only last - first samples are backed by memory.
  int m_count;
  // Size of the whole mapping with both guard pages, as munmap needs it.
  size_t m_size;
  char* m_map;
  const int16_t* m_samples;
};

// Draws the visible part of a guarded full-memory record, directly and through
// the block summary; exits 0 when both paths agree.
void DrawGuarded(double xMin, double xMax, int first, int last) {
  CGuardedRecord rec(524288, first, last);
  XyLayout l = ComputeXyLayout(kPanelRect, 1, 2, xMin, xMax, -32768.0, 65536.0);
  std::vector<XyPoint> out, summarized;
  // If this call reads a guard page, the process dies by a signal and the exit status below is not
  // reached.
  TracePath(l, rec.Samples(), rec.Count(), out);
  // The summary of the same record, built where it can be read whole.
  std::vector<int16_t> whole(524288, 0);
  // Only the visible samples are copied and the rest stay zero, so the summary matches the record
  // inside [first, last) alone. A block that straddles either end also covers zeros that are not
  // in the record's visible part.
  std::copy(rec.Samples() + first, rec.Samples() + last, whole.begin() + first);
  CXySummary summary;
  summary.Build(whole.data(), 524288);
  TracePath(l, rec.Samples(), rec.Count(), summarized, &summary);
  // An empty path counts as failure, since two empty paths would compare equal and prove nothing.
  std::exit(out.empty() || out != summarized ? 1 : 0);
}

TEST(TracePathDeathTest, OnlyTheVisibleSamplesAreRead) {
  // The threadsafe style starts the test program anew for the child instead of continuing in a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The end is exclusive, hence 300001 for a range up to 300000. About 881 samples fall on each of
  // the 227 columns.
  EXPECT_EXIT(DrawGuarded(100000.0, 300000.0, 100000, 300001), ::testing::ExitedWithCode(0), "")
      << "min/max columns";
  // 101 samples on 227 columns, so this takes the path without grouping.
  EXPECT_EXIT(DrawGuarded(5000.0, 5100.0, 5000, 5101), ::testing::ExitedWithCode(0), "") << "sample by sample";
  // The readable part begins at 12345, the start position 12345.6 cut to an integer.
  EXPECT_EXIT(DrawGuarded(12345.6, 500000.0, 12345, 500001), ::testing::ExitedWithCode(0), "")
      << "unaligned to the summary's blocks";
}

// The fast path must draw exactly what the straightforward algorithm draws.
TEST(TracePath, FastPathEqualsStraightforwardAlgorithm) {
  // The fixed seed gives the same records on every run with the same library, so a mismatch can be
  // repeated.
  std::mt19937 rng(12345);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Record {
    const char* name;
    std::vector<int16_t> s;
  };
  std::vector<Record> records;
  // Builds a record by calling gen for each index in order, which matters for the generators that
  // draw from the shared rng.
  auto make = [&](const char* name, int n, auto gen) {
    Record r{name, std::vector<int16_t>(n)};
    for (int i = 0; i < n; ++i) r.s[i] = static_cast<int16_t>(gen(i));
    records.push_back(std::move(r));
  };
  make("noise", 524288, [&](int) { return uniform(-32768, 32767); });
  make("sine", 200000, [](int i) { return 32736 * std::sin(i * 0.0007); });
  make("square", 100001, [](int i) { return (i / 777) % 2 ? 24000 : 0; });
  make("constant", 40000, [](int) { return 1234; });
  // Uses both ends of the 16-bit range, where negating or subtracting samples in 16 bits would
  // overflow.
  make("extremes", 30000, [](int i) { return i % 3 == 0 ? -32768 : (i % 3 == 1 ? 32767 : 0); });
  // On the fixed panel the full view has 60000 / 227 = 264 samples per group, so a spike every 997
  // samples reaches roughly one group in four and must not be lost there.
  make("spikes", 60000, [&](int i) { return i % 997 == 0 ? 32000 : uniform(-50, 50); });
  make("small steps", 50000, [](int i) { return (i % 400) - 200; });  // many samples share a row
  make("short", 1500, [&](int) { return uniform(-32768, 32767); });

  // xSpanFraction is a share of the record's length and ySpan is added to yMin, so the same views
  // fit records of any size.
  struct View {
    XyRect rc;
    int tb, side;
    double xMin, xSpanFraction, yMin, ySpan;
  } views[] = {
      {kPanelRect, 1, 2, -0.2, 1.0, -32768.0, 65536.0},
      {kPanelRect, 1, 2, 1234.5, 0.37, -32768.0, 65536.0},
      {{0, 0, 640, 480}, 0, 0, -0.2, 1.0, -32768.0, 65536.0},
      {kPanelRect, 1, 2, -0.2, 1.0, -1000.0, 2000.0},     // most samples outside
      {kPanelRect, 1, 2, -0.2, 1.0, 0.0, 32767.0},        // the control's initial y range
      {kPanelRect, 1, 2, -0.2, 1.0, 100.0, 0.001},        // rows far beyond +-32767
      {{0, 0, 120, 90}, 2, 1, 10.0, 0.5, -32768.0, 65536.0},
  };
  for (const Record& r : records) {
    const int n = static_cast<int>(r.s.size());
    for (const View& v : views) {
      // With xMin = -0.2 and the full fraction the axis ends at n - 0.8, just past the last sample
      // n - 1. For the record of 1500 samples the 0.37 view runs from 1234.5 to about 1789, beyond
      // its end.
      XyLayout l = ComputeXyLayout(v.rc, v.tb, v.side, v.xMin, v.xMin + (n - 0.6) * v.xSpanFraction, v.yMin,
                                   v.yMin + v.ySpan);
      std::vector<XyPoint> fast, summarized, ref;
      TracePath(l, r.s.data(), n, fast);
      CXySummary summary;
      summary.Build(r.s.data(), n);
      TracePath(l, r.s.data(), n, summarized, &summary);
      TracePathReference(l, r.s.data(), n, ref);
      // Both quick paths are compared with the reference and not with each other, so an error they
      // share still shows.
      ASSERT_EQ(fast, ref) << r.name << " view xMin " << v.xMin << " yMin " << v.yMin;
      ASSERT_EQ(summarized, ref) << r.name << " through the block summary, view xMin " << v.xMin;
    }
  }
}

// An empty or unordered range and a zero count must give no points. The huge range is valid, so
// there it is enough that the points stay inside the plot.
TEST(TracePath, DegenerateInputDrawsNothing) {
  std::vector<int16_t> s(100, 5);
  struct Case {
    double xMin, xMax, yMin, yMax;
    int count;
    const char* fault;
  } cases[] = {
      {0, 0, 0, 100, 100, "empty x range"},
      {0, 100, 5, 5, 100, "empty y range"},
      {0, 100, 0, 100, 0, "no samples"},
      {-1e300, 1e300, -1e300, 1e300, 100, "huge ranges"},
      {NAN, 100, 0, 100, 100, "not a number"},
  };
  for (const Case& c : cases) {
    XyLayout l = ComputeXyLayout(kPanelRect, 1, 2, c.xMin, c.xMax, c.yMin, c.yMax);
    std::vector<XyPoint> out;
    TracePath(l, s.data(), c.count, out);
    for (const XyPoint& p : out) {
      EXPECT_TRUE(p.x >= l.x0 && p.x <= l.x1 && p.y >= l.y0 && p.y <= l.y1) << c.fault;
    }
    // Written as !(max > min) so that NaN, which fails every comparison, counts as an empty range;
    // max <= min would let it through.
    if (c.count == 0 || !(c.xMax > c.xMin) || !(c.yMax > c.yMin)) {
      EXPECT_TRUE(out.empty()) << c.fault;
    }
  }
}

TEST(SampleScan, KernelsEqualPlainLoops) {
  std::mt19937 rng(99);
  std::vector<int16_t> s(300);
  for (auto& v : s) v = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
  // Steps of 7 from 1 run through every remainder modulo 8 and 16, so block loops meet tails of
  // each length. Starting at 1 matters because an empty range has no minimum to compare with.
  for (size_t n = 1; n <= 300; n += 7) {
    // The offsets shift the start by 0, 2 and 6 bytes, so the kernels also get unaligned data.
    for (size_t off : {size_t(0), size_t(1), size_t(3)}) {
      if (off + n > s.size()) continue;
      const int16_t* p = s.data() + off;
      int16_t mn, mx;
      sfp::MinMax(p, n, mn, mx);
      EXPECT_EQ(mn, *std::min_element(p, p + n)) << n;
      EXPECT_EQ(mx, *std::max_element(p, p + n)) << n;
      // Both bounds are exclusive: a sample equal to lo or hi counts as outside. The pair (mn, mx)
      // thus finds the first extreme, and (0, 1) matches at index 0 because no integer lies
      // between them.
      for (auto [lo, hi] : {std::pair{-40000, 40000}, std::pair{-32768, 40000}, std::pair{-40000, 32767},
                            std::pair{-30000, 30000}, std::pair{int(mn), int(mx)}, std::pair{0, 1}}) {
        // The length n is the answer when no sample lies outside.
        size_t expect = n;
        for (size_t i = 0; i < n; ++i)
          if (p[i] <= lo || p[i] >= hi) {
            expect = i;
            break;
          }
        EXPECT_EQ(sfp::FindFirstOutside(p, n, lo, hi), expect) << n << " " << lo << " " << hi;
      }
    }
  }
  // Bounds past the 16-bit range never match on their side.
  std::vector<int16_t> ends(100, -32768);
  ends[70] = 32767;
  EXPECT_EQ(sfp::FindFirstAtLeast(ends.data(), 100, 32767), 70u);
  // Cut to 16 bits, -32769 would wrap to 32767 and 32768 to -32768, and the first sample would
  // match. The result 100 means nothing was found.
  EXPECT_EQ(sfp::FindFirstOutside(ends.data(), 100, -32769, 32768), 100u);
}

// -0.7 must read 0, neither -1 nor "-0", and positions too large for an int are held at 2000000000
// before conversion.
TEST(ZoomReadout, TextsTruncateTowardZero) {
  EXPECT_EQ(ZoomStartText(100.9), "  Zoom Start Point 100  ");
  EXPECT_EQ(ZoomStopText(300.2), "  Zoom Stop Point 300  ");
  EXPECT_EQ(ZoomStartText(-0.7), "  Zoom Start Point 0  ");
  EXPECT_EQ(ZoomStopText(1e30), "  Zoom Stop Point 2000000000  ") << "no overflow on absurd positions";
}

// Paint list: the pieces whose absence would not show in a trace test.
// A line runs from the current position, which a pen change keeps.
int CountSegments(const XyDrawing& d, const XyPen& pen, int xa, int ya, int xb, int yb) {
  // Index into d.pens set by the last SelectPen; -1 means no pen yet, and lines drawn then are not
  // counted.
  int current = -1, n = 0;
  bool placed = false;
  int cx = 0, cy = 0;
  for (const XyOp& op : d.ops) {
    if (op.kind == XyOp::SelectPen) current = op.a;
    // Direction counts: a line from b to a is not a match. Pens are compared by value, so the
    // index PaintXy gave them does not matter.
    if (op.kind == XyOp::LineTo && placed && current >= 0 && d.pens[current] == pen && cx == xa && cy == ya &&
        op.x == xb && op.y == yb)
      ++n;
    // Runs for lines in any pen, after the comparison, so the next line starts where this one
    // ended.
    if (op.kind == XyOp::MoveTo || op.kind == XyOp::LineTo) {
      placed = true;
      cx = op.x;
      cy = op.y;
    }
  }
  return n;
}

TEST(PaintXy, GridMarkersAndReadout) {
  CXyState s;
  s.xMin = -0.2;
  s.xMax = 999.4;
  s.yMin = -32768;
  s.yMax = 32768;
  s.gridColor = RGB(128, 128, 128);
  s.xMajorStep = 100;
  s.xMinorCount = 3;
  s.yMajorStep = 16000;
  s.yMinorCount = 3;
  s.topBottomBarMode = 1;
  s.sideBarMode = 2;
  XyDrawing d;
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  XyLayout l = ComputeXyLayout(kPanelRect, s);
  // With M = 8 this is 4, the length by which lines reach into the bars; minor ticks use half of
  // it.
  const int E = l.M - 4;
  // The axis pen is what DerivedAxisColor gives for the grey grid: 128 becomes 192.
  const XyPen black{RGB(0, 0, 0), 1, false}, grid{RGB(128, 128, 128), 1, false}, axis{RGB(192, 192, 192), 1, false};
  const int PY = l.PixelY(0.0), PX = l.PixelX(0.0);
  EXPECT_EQ(CountSegments(d, black, l.x0 - E, PY, l.x1 + E, PY), 1) << "side mode 2: the axis runs on in black";
  EXPECT_EQ(CountSegments(d, axis, l.x0, PY, l.x1, PY), 1) << "horizontal axis in the derived colour";
  EXPECT_EQ(CountSegments(d, axis, PX, l.y1, PX, l.y0), 1) << "vertical axis";
  EXPECT_EQ(CountSegments(d, black, PX, l.y1 + E, PX, l.y0 - E), 0) << "top/bottom mode 1: no extension";
  // PY is 95 and 16000 units are 41.02 pixels, so the line sits at 53.98, cut to 53.
  const int Y16k = static_cast<int>(PY + 16000 * l.ky);  // major lines step from the axis pixel
  EXPECT_EQ(CountSegments(d, black, l.x0 - E, Y16k, l.x1 + E, Y16k), 1) << "major line extends into the side bars";
  EXPECT_EQ(CountSegments(d, grid, l.x0, Y16k, l.x1, Y16k), 1);
  const int X100 = static_cast<int>(PX + 100 * l.kx);
  EXPECT_EQ(CountSegments(d, grid, X100, l.y1, X100, l.y0), 1) << "major vertical line at 100";
  // Three minor ticks divide a major step of 100 into four parts of 25; in the same way y gets one
  // every 4000.
  const int X25 = static_cast<int>(PX + 25 * l.kx);
  EXPECT_EQ(CountSegments(d, grid, X25, l.y1, X25, l.y1 - 3), 1) << "x minor tick at the bottom";
  EXPECT_EQ(CountSegments(d, grid, X100, l.y1, X100, l.y1 - 3), 0) << "no minor tick on a major line";
  EXPECT_TRUE(d.texts.empty()) << "no readout with marker 0 not below marker 1";

  // Grid crossings and tick extensions, at the minor positions the walks reach
  // from the axis pixels (x every 25, y every 4000).
  const double PXd = l.PixelXd(0.0), PYd = l.PixelYd(0.0);
  const int Xm = static_cast<int>(PXd + 25 * l.kx), Ym = static_cast<int>(PYd + 4000 * l.ky);
  // Both ways of reaching the first minor tick must give the same pixel, because the pieces below
  // use Xm for the tick checked above as X25.
  ASSERT_EQ(Xm, X25);
  struct Piece {
    XyPen pen;
    int xa, ya, xb, yb;
    int count;
    const char* fault;
  } pieces[] = {
      {grid, Xm, Ym - 3, Xm, Ym + 3, 1, "vertical dash where an x minor tick crosses a y minor position"},
      {grid, Xm, PY - 3, Xm, PY + 3, 1, "vertical dash on the horizontal axis (j = 0)"},
      {grid, Xm - 3, Ym, Xm + 3, Ym, 1, "horizontal dash where a y minor tick crosses an x minor position"},
      {grid, PX - 3, Ym, PX + 3, Ym, 0, "no horizontal dash on the vertical axis"},
      {black, l.x0 - E / 2, Ym, l.x0, Ym, 1, "side mode 2: the left y tick starts in black in the bar"},
      {grid, l.x0, Ym, l.x0 + 3, Ym, 1, "and runs on in the grid colour"},
      {black, l.x1, Ym, l.x1 + E / 2, Ym, 1, "side mode 2: the right y tick ends in black in the bar"},
      {black, Xm, l.y1 + E / 2, Xm, l.y1, 0, "top/bottom mode 1: no black x tick extension"},
  };
  for (const Piece& p : pieces) EXPECT_EQ(CountSegments(d, p.pen, p.xa, p.ya, p.xb, p.yb), p.count) << p.fault;

  s.topBottomBarMode = 2;
  // Kind 2 is drawn as a dotted vertical line. Marker 0 now lies below marker 1, which is the
  // condition for the readout.
  s.markers[0] = {2, 100.0, RGB(255, 255, 255)};
  s.markers[1] = {2, 300.0, RGB(255, 255, 255)};
  // PaintXy starts the list afresh: d is reused for each repaint here, and the counts of 1 and the
  // two texts further down would otherwise add up.
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  EXPECT_EQ(CountSegments(d, black, X100, l.y1 + E, X100, l.y0 - E), 1) << "mode 2: major line extends in black";
  EXPECT_EQ(CountSegments(d, black, PX, l.y1 + E, PX, l.y0 - E), 1) << "mode 2: vertical axis extends in black";
  EXPECT_EQ(CountSegments(d, black, Xm, l.y1 + E / 2, Xm, l.y1), 1) << "mode 2: x minor tick starts in black";
  EXPECT_EQ(CountSegments(d, black, Xm, l.y0, Xm, l.y0 - E / 2), 1) << "mode 2: and ends in black at the top";
  s.sideBarMode = 1;
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  EXPECT_EQ(CountSegments(d, black, l.x0 - E / 2, Ym, l.x0, Ym), 0) << "side mode 1: no black y tick extension";
  EXPECT_EQ(CountSegments(d, grid, l.x0, Ym, l.x0 + 3, Ym), 1) << "side mode 1: the y tick alone";
  s.sideBarMode = 2;
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  const XyPen dotted{RGB(255, 255, 255), 1, true};
  // The marker is placed by PixelX(100) = 33, while the major line at 100 is stepped from the
  // truncated axis pixel and lands on 32, so the two are a pixel apart.
  EXPECT_EQ(CountSegments(d, dotted, l.PixelX(100.0), l.y1, l.PixelX(100.0), l.y0), 1) << "dotted marker";
  ASSERT_EQ(d.texts.size(), 2u);
  EXPECT_EQ(d.texts[0], "  Zoom Start Point 100  ");
  EXPECT_EQ(d.texts[1], "  Zoom Stop Point 300  ");
  // Counts the lines of the readout: each lies 13 pixels, the height passed to PaintXy, below the
  // one before, at y = 14 and 27.
  int texts = 0;
  for (const XyOp& op : d.ops)
    if (op.kind == XyOp::Text) {
      EXPECT_EQ(op.x, l.x0 + E + 5);
      EXPECT_EQ(op.y, l.y0 + E + 13 * texts);
      ++texts;
    }

  s.markers[0] = {10, 0.0, RGB(255, 255, 255)};  // kind 10 draws nothing
  s.markers[1] = {0, 0.0, RGB(255, 255, 255)};
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  for (const XyPen& p : d.pens) EXPECT_FALSE(p.dotted && CountSegments(d, p, 0, 0, 0, 0) > 0);
  EXPECT_TRUE(d.texts.empty());
}

// At 22.5 pixels per sample the origin lies 11.25 million pixels to the left. Walking the minor
// ticks from there in steps of 0.2 would take 2.5 million steps before the first visible one, so
// the grid has to begin near the visible range.
TEST(PaintXy, OriginFarOutsideTheZoomedRangeStaysCheap) {
  CXyState s;
  s.xMin = 500000.0;
  s.xMax = 500010.0;  // 10 samples over the plot: the origin is ~10 million pixels away
  s.yMin = -32768;
  s.yMax = 32768;
  s.xMajorStep = 1.0;
  s.xMinorCount = 4;
  s.yMajorStep = 16000;
  s.yMinorCount = 3;
  s.topBottomBarMode = 1;
  s.sideBarMode = 2;
  XyDrawing d;
  PaintXy(s, kPanelRect, XyColors{}, 13, d);
  XyLayout l = ComputeXyLayout(kPanelRect, s);
  // The state sets no grid colour here, so this is the default, white.
  const XyPen grid{RGB(255, 255, 255), 1, false};
  int majors = 0;
  for (int X = l.x0; X <= l.x1; ++X) majors += CountSegments(d, grid, X, l.y1, X, l.y0);
  // Eleven major positions, 500000 to 500010, fall on the range; the bound leaves room for the
  // outermost two to be cut off by rounding.
  EXPECT_GE(majors, 9);
  EXPECT_LE(majors, 11);
  // A limit on the list's length catches operations recorded for positions far outside the plot.
  EXPECT_LT(d.ops.size(), 5000u);
}

}  // namespace
