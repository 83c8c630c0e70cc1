// The owner-drawn controls: palette, bevels, caption placement, the LED, the
// readout's SetText fill, and the two-state protocol of CSfpButton.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "controls/key_button.h"
#include "controls/led_button.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "pixels.h"
#include "platform/dialog.h"
#include "support/ui_test_main.h"

namespace {

// For every control test of this program: the test font and button colours,
// with Qt's window colours.
const UiTestLookChoice kLook(UiTestLook::Controls);

const COLORREF kFace = RGB(212, 208, 200);    // the test palette's button face
const COLORREF kShadow = RGB(128, 128, 128);  // its Dark
const COLORREF kLight = RGB(255, 255, 255);   // its Light
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kYellow = RGB(255, 255, 0);

// The table runs past both ends of the entries: 8 is the last before the fallback, and 9, -1 and
// the two far values must all give white. Entry 0 is white as well, so a result of white alone
// does not tell a real entry from the fallback.
TEST(PanelColor, NineEntriesAndWhiteOtherwise) {
  struct Case {
    int index;
    COLORREF expected;
  } cases[] = {
      {0, RGB(255, 255, 255)}, {1, RGB(0, 0, 0)},       {2, kShadow},          {3, kLight},
      {4, RGB(64, 64, 64)},    {5, RGB(128, 128, 128)}, {6, RGB(192, 192, 192)}, {7, kFace},
      {8, RGB(0, 128, 128)},   {9, RGB(255, 255, 255)}, {-1, RGB(255, 255, 255)}, {-1000, RGB(255, 255, 255)},
      {1000, RGB(255, 255, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPanelColor(c.index), c.expected) << "index " << c.index;
}

// Entry 7 has to be looked up in the palette at call time. A value cached at start-up would fail
// the first check, and one cached at the first changed call would fail the second.
TEST(PanelColor, SystemEntriesFollowThePaletteAtEachCall) {
  const QPalette saved = QApplication::palette();
  QPalette pal = saved;
  pal.setColor(QPalette::Button, QColor(1, 2, 3));
  QApplication::setPalette(pal);
  EXPECT_EQ(GetPanelColor(7), RGB(1, 2, 3));
  // The palette belongs to the whole application, so it is put back here; later tests compare
  // against kFace. EXPECT does not return on failure, so a failed check above still reaches this
  // line.
  QApplication::setPalette(saved);
  EXPECT_EQ(GetPanelColor(7), kFace);
}

// --- CSfpButton drawing ---------------------------------------------------

std::unique_ptr<CSfpButton> Button(const std::string& off, const std::string& on, int w, int h,
                                   COLORREF face = kYellow, int invert = 0) {
  // The button has no parent, so the unique_ptr is its sole owner. The default yellow face differs
  // from the outline, bevel and caption colours, which lets a single pixel tell which part was
  // drawn there.
  auto b = std::make_unique<CSfpButton>(off, on, face, invert);
  b->resize(w, h);
  return b;
}

TEST(SfpButtonDrawing, RaisedAndSunkenBevelsInsideABlackOutline) {
  // Fault caught: bevel colours on the wrong edges, or raised/sunken swapped.
  struct Case {
    int state;
    COLORREF topLeft, bottomRight;
  } cases[] = {{0, kLight, kShadow}, {1, kShadow, kLight}};
  // State 0 is lit from the top left and so looks raised; state 1 exchanges the two colours and
  // looks pressed in.
  for (const Case& c : cases) {
    auto b = Button("Off", "On", 60, 24);
    b->SetState(c.state);
    const QImage img = Grab(*b);
    const int w = 60, h = 24;
    // One point in the middle of each side. Columns and rows count from 0, so on 60 by 24 the last
    // ones are 59 and 23.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 12}, {59, 12}, {30, 0}, {30, 23}})
      EXPECT_EQ(Px(img, x, y), kBlack) << "outline at " << x << "," << y;
    // The bevel is two pixels deep just inside the outline: columns 1 and 2 on the left, 58 and 57
    // on the right. Sampling at mid-side keeps clear of the corners, where the two colours meet.
    for (int d : {1, 2}) {
      EXPECT_EQ(Px(img, d, h / 2), c.topLeft) << "left edge, state " << c.state;
      EXPECT_EQ(Px(img, w / 2, d), c.topLeft) << "top edge, state " << c.state;
      EXPECT_EQ(Px(img, w - 1 - d, h / 2), c.bottomRight) << "right edge, state " << c.state;
      EXPECT_EQ(Px(img, w / 2, h - 1 - d), c.bottomRight) << "bottom edge, state " << c.state;
    }
    // One pixel of outline plus two of bevel puts the first face pixel at 3, and the last at 56,
    // 20.
    EXPECT_EQ(Px(img, 3, 3), kYellow) << "face not filled inside the 3-pixel inset";
    EXPECT_EQ(Px(img, w - 4, h - 4), kYellow);
  }
}

TEST(SfpButtonDrawing, CaptionCentredOrAtZeroWhenItDoesNotFit) {
  const QFont normal = QApplication::font();
  QFont huge = normal;
  huge.setPixelSize(40);
  struct Case {
    const char* fault;
    std::string caption;
    QFont font;
    int w, h;
    bool xAtZero, yAtZero;
  } cases[] = {
      {"centred caption misplaced", "On", normal, 60, 24, false, false},
      {"wider caption not started at x = 0", "A very long caption", normal, 40, 24, true, false},
      {"taller caption not started at y = 0", "On", huge, 80, 20, false, true},
  };
  for (const Case& c : cases) {
    // Off and on captions are the same here, so the expected ink does not depend on the state.
    auto b = Button(c.caption, c.caption, c.w, c.h, RGB(255, 255, 255));
    b->setFont(c.font);
    const QImage img = Grab(*b);
    const CSize ext = TextExtent(c.caption, c.font);
    const CRect inset(3, 3, c.w - 3, c.h - 3);
    // A caption that fits is centred in the inset: with a text width of 14, x = 3 + (54 - 14) / 2
    // = 23. One that does not fit starts at 0 of the button, not at the inset's 3, so its
    // beginning falls under the border. The two axes are decided separately.
    const int x = c.xAtZero ? 0 : inset.left + (inset.Width() - ext.cx) / 2;
    const int y = c.yAtZero ? 0 : inset.top + (inset.Height() - ext.cy) / 2;
    const QRect expected = TextInkAt(c.caption, c.font, x, y, inset.ToQRect());
    // The search has to stay inside the inset because the outline is black too and would otherwise
    // count as caption ink.
    EXPECT_EQ(InkBox(img, kBlack, inset.ToQRect()), expected) << c.fault;
  }
}

TEST(SfpButtonDrawing, InvertWhenOnShowsTheFaceAsTextOnGrey) {
  auto b = Button("Recover", "Recovered", 90, 24, RGB(0, 255, 0), 1);
  b->SetState(1);
  // The same button is grabbed in both states, so the inversion must also be undone when the state
  // returns to 0.
  QImage img = Grab(*b);
  EXPECT_EQ(Px(img, 3, 3), RGB(128, 128, 128));
  // Green can be searched for in the whole image because in this state the face is painted grey,
  // which leaves the caption as its source.
  EXPECT_FALSE(InkBox(img, RGB(0, 255, 0)).isNull()) << "caption not in the face colour";
  b->SetState(0);
  img = Grab(*b);
  EXPECT_EQ(Px(img, 3, 3), RGB(0, 255, 0));
}

TEST(SfpButtonDrawing, DisabledCaptionGreyedAtTheInsetTopFromTheLeftEdge) {
  // Faults caught: caption centred like an enabled one, face colour painted,
  // caption drawn solid.
  const std::string caption = "Off";
  auto b = Button(caption, "On", 60, 24, kYellow);
  b->setEnabled(false);
  const QImage img = Grab(*b);
  const CSize ext = TextExtent(caption, QApplication::font());
  // The horizontal rule differs from the enabled one by the inset's 3 pixels: with a text width of
  // 20, x = (57 - 20 - 3) / 2 = 17, where an enabled caption would start at 20. A caption too wide
  // gives a negative value, which is raised to 0.
  const int x = std::max(0, (57 - ext.cx - 3) / 2);
  const QRect inset(3, 3, 54, 18);
  const QRect ink = InkBox(img, kBlack, inset);
  const QRect solid = TextInkAt(caption, QApplication::font(), x, 3);
  // Stop here if nothing was drawn, since the position checks below mean nothing for an empty box.
  ASSERT_FALSE(ink.isNull());
  EXPECT_TRUE(solid.contains(ink)) << "greyed caption not at (" << x << ", 3)";
  // Greying drops half the pixels, so the outermost column or row of a letter may vanish; one
  // pixel of difference is therefore allowed.
  EXPECT_LE(std::abs(ink.left() - solid.left()), 1);
  EXPECT_LE(std::abs(ink.top() - solid.top()), 1);
  // QRect's right() and bottom() are the last pixels inside, 56 and 20 here, hence the <= in both
  // loops.
  for (int yy = inset.top(); yy <= inset.bottom(); ++yy)
    for (int xx = inset.left(); xx <= inset.right(); ++xx) {
      const COLORREF p = Px(img, xx, yy);
      // Black may stand where x + y is even: (3, 3) may be ink, while (4, 3) must show the
      // palette's button face. Yellow anywhere in the inset means the button's own face colour was
      // painted.
      EXPECT_TRUE(p == kFace || (p == kBlack && (xx + yy) % 2 == 0)) << "at " << xx << "," << yy;
    }
}

// --- CSfpButton protocol --------------------------------------------------

// A one-button dialog that records forwarded double-clicks.
const DlgItem kButtonItems[] = {{1044, DlgKind::OwnerDraw, "Port", 10, 10, 60, 14},
                                {1184, DlgKind::OwnerDraw, "", 10, 26, 60, 14}};
const DlgTemplate kButtonTemplate{9001, "", 100, 40, true, kButtonItems};

// Both buttons add to the same click counter, so a test should press just one of them per dialog.
// The control pointers stay null until OnInitDialog has run; the tests read them after Create().
class CButtonDlg : public CDialog {
 public:
  CButtonDlg() : CDialog(kButtonTemplate, nullptr) {}
  std::vector<std::pair<unsigned, QPoint>> doubleClicks;
  int clicks = 0;
  CSfpButton* button = nullptr;
  CKeyButton* key = nullptr;

 protected:
  bool OnInitDialog() override {
    // The empty captions are deliberate input: they make this button fall back on the template's
    // "Port", which the template text test relies on.
    button = AttachControl(1044, new CSfpButton(std::string(), std::string(), kYellow));
    OnClicked(1044, [this] { ++clicks; });
    key = AttachControl(1184, new CKeyButton(RGB(255, 255, 255), kBlack, kShadow, kLight));
    OnClicked(1184, [this] { ++clicks; });
    return true;
  }
  void OnLButtonDblClk(unsigned flags, QPoint p) override { doubleClicks.push_back({flags, p}); }
};

// Two values are followed: the state shown and the state asked for. From 0/0 a press gives shown
// 0, requested 1, and a second press leaves that as it is. CommitState makes it 1/1, Space then
// asks for 0, and SetState(1) puts both back to 1.
TEST(SfpButtonProtocol, APressAsksForTheOppositeOfTheShownStateUntilCommitted) {
  CButtonDlg dlg;
  dlg.Create();
  CSfpButton& b = *dlg.button;
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(dlg.clicks, 1);
  EXPECT_EQ(b.RequestedState(), 1);
  EXPECT_EQ(b.ShownState(), 0) << "the look changed before the owner committed";
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(b.RequestedState(), 1) << "second press toggled the request instead of asking for !shown";
  EXPECT_EQ(b.CommitState(), 1);
  EXPECT_EQ(b.ShownState(), 1);
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_EQ(b.RequestedState(), 0) << "keyboard press did not ask for the opposite";
  b.SetState(1);  // a refused change snaps back
  EXPECT_EQ(b.RequestedState(), 1);
  EXPECT_EQ(b.ShownState(), 1);
}

// A double-click on an owner-drawn button: the first press is a click, the
// second goes to the dialog as its double-click, with the key flags and the
// point in the dialog's coordinates; only the left button's counts.
TEST(OwnerDrawButtons, TheSecondClickOfADoubleClickGoesToTheDialogNotToClicked) {
  struct Case {
    const char* control;
    Qt::MouseButton button;
    Qt::KeyboardModifiers keys;
    QPoint at;
    unsigned flags;  // what the dialog receives; 0: no double-click
  } cases[] = {
      {"sfp button", Qt::LeftButton, Qt::ShiftModifier, {7, 4}, MK_LBUTTON | MK_SHIFT},
      {"key button", Qt::LeftButton, Qt::ControlModifier, {3, 5}, MK_LBUTTON | MK_CONTROL},
      {"sfp button", Qt::RightButton, Qt::NoModifier, {7, 4}, 0},
      {"key button", Qt::RightButton, Qt::NoModifier, {3, 5}, 0},
  };
  for (const Case& c : cases) {
    // A new dialog for each row starts the click count and the recorded double-clicks from
    // nothing.
    CButtonDlg dlg;
    dlg.Create();
    // The two pointers have unrelated static types, so one arm is cast to QWidget* to give the
    // conditional a common type.
    QWidget* control = std::string(c.control) == "sfp button" ? static_cast<QWidget*>(dlg.button) : dlg.key;
    QTest::mouseClick(control, c.button, {}, c.at);
    // The modifier keys are held for this second click alone, so the flags the dialog records can
    // only have come from it.
    QTest::mouseDClick(control, c.button, c.keys, c.at);
    QApplication::processEvents();
    const std::string what = std::string(c.control) + (c.button == Qt::LeftButton ? ", left" : ", right");
    EXPECT_EQ(dlg.clicks, c.button == Qt::LeftButton ? 1 : 0) << what << ": the second click counted as a click";
    if (c.flags == 0) {
      EXPECT_TRUE(dlg.doubleClicks.empty()) << what << " is no left double-click";
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index element 0.
    ASSERT_EQ(dlg.doubleClicks.size(), 1u) << what;
    EXPECT_EQ(dlg.doubleClicks[0].first, c.flags) << what;
    // The control's position is relative to the dialog, so a click at (7, 4) on a control placed
    // at (20, 16) must arrive as (27, 20).
    EXPECT_EQ(dlg.doubleClicks[0].second, control->pos() + c.at) << what << ": point not in the dialog's coordinates";
    if (control == dlg.button) {
      // The 1 stems from the first click; nothing was committed, so the shown state is still 0 and
      // the request must stay at its opposite.
      EXPECT_EQ(dlg.button->RequestedState(), 1) << "the double-click toggled the request back";
    }
  }
}

TEST(SfpButtonProtocol, EmptyOffCaptionShowsTheTemplateTextInBothStates) {
  CButtonDlg dlg;
  dlg.Create();
  CSfpButton& b = *dlg.button;
  const QImage off = Grab(b);
  b.SetState(1);
  const QImage on = Grab(b);
  const CSize ext = TextExtent("Port", b.font());
  // The size comes from the dialog template, so the inset is worked out from the actual widget
  // instead of fixed numbers.
  const CRect inset(3, 3, b.width() - 3, b.height() - 3);
  const QRect expected = TextInkAt("Port", b.font(), inset.left + (inset.Width() - ext.cx) / 2,
                                   inset.top + (inset.Height() - ext.cy) / 2);
  EXPECT_EQ(InkBox(off, kBlack, inset.ToQRect()), expected);
  EXPECT_EQ(InkBox(on, kBlack, inset.ToQRect()), expected);
}

// --- CKeyButton -----------------------------------------------------------

TEST(KeyButton, EmptyCaptionDrawsOnlyBevelAndBackground) {
  const COLORREF bk = RGB(255, 255, 255);
  CKeyButton k(bk, kBlack, kShadow, kLight);
  k.resize(80, 20);
  QImage img = Grab(k);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) {
      const COLORREF p = Px(img, x, y);
      EXPECT_TRUE(p == bk || p == kShadow || p == kLight) << "stray pixel at " << x << "," << y;
    }
  // The bevel takes two pixels from the very edge, with no black outline around it as on
  // CSfpButton; the background starts at column 2.
  EXPECT_EQ(Px(img, 0, 10), kShadow);
  EXPECT_EQ(Px(img, 1, 10), kShadow);
  EXPECT_EQ(Px(img, 79, 10), kLight);
  EXPECT_EQ(Px(img, 78, 10), kLight);
  EXPECT_EQ(Px(img, 2, 10), bk);
  k.SetText("Idle");
  img = Grab(k);
  EXPECT_FALSE(InkBox(img, kBlack).isNull()) << "SetText did not show the caption";
  EXPECT_EQ(Px(img, 0, 10), kShadow) << "SetText lost the bevel";
}

// --- CLedButton -----------------------------------------------------------

TEST(LedButton, CircleOfTheHeightsDiameterCentredOnATwoToOneRectangle) {
  const COLORREF bk = RGB(192, 192, 192), lamp = RGB(0, 255, 0);
  CLedButton led(lamp, bk);
  led.resize(40, 20);
  const QImage img = Grab(led);
  QRect drawn;
  // Uniting a one-pixel rectangle for each pixel that is not background gives the bounding box of
  // the drawing; a null QRect adds nothing to the union.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      if (Px(img, x, y) != bk) drawn |= QRect(x, y, 1, 1);
  // On 40 by 20 the diameter is the height, 20, and the left edge is (40 - 20) / 2 = 10, so the
  // circle covers columns 10 to 29.
  EXPECT_EQ(drawn, QRect(10, 0, 20, 20)) << "circle square not centred or not height-sized";
  EXPECT_EQ(Px(img, 20, 10), lamp);
  EXPECT_EQ(Px(img, 10, 10), kLight) << "rim's left point not in the highlight";
  EXPECT_EQ(Px(img, 29, 10), kShadow) << "rim's right point not darkened by the arc";
  EXPECT_EQ(Px(img, 20, 19), kShadow) << "rim's bottom not darkened by the arc";
  EXPECT_EQ(Px(img, 20, 0), kLight) << "rim's top darkened";
  // The lamp is the square shrunk by a fifth of its width.
  EXPECT_EQ(Px(img, 20, 3), kFace);
  // A fifth of 20 is 4, so going down column 20 the ring still shows at row 3 and the lamp at row
  // 5. Row 4, the border between them, is left unchecked.
  EXPECT_EQ(Px(img, 20, 5), lamp);
}

// --- CReadout -------------------------------------------------------------

TEST(Readout, SunkenBevelAndExchangedEdges) {
  CReadout r(RGB(0, 128, 128), kBlack, kShadow, kLight);
  r.resize(50, 20);
  QImage img = Grab(r);
  EXPECT_EQ(Px(img, 0, 10), kShadow);
  EXPECT_EQ(Px(img, 25, 0), kShadow);
  EXPECT_EQ(Px(img, 49, 10), kLight);
  EXPECT_EQ(Px(img, 25, 19), kLight);
  // The edge here is a single pixel, so the background already begins at 1, 1 and ends at 48, 18.
  EXPECT_EQ(Px(img, 1, 1), RGB(0, 128, 128));
  EXPECT_EQ(Px(img, 48, 18), RGB(0, 128, 128));
  r.ExchangeEdgeColors();
  img = Grab(r);
  EXPECT_EQ(Px(img, 0, 10), kLight);
  EXPECT_EQ(Px(img, 49, 10), kShadow);
}

TEST(Readout, FlatReadoutFilledEdgeToEdgeBySetTextButNotByPainting) {
  const COLORREF bk = RGB(192, 192, 192), edge = RGB(0, 0, 255);
  // Equal edge colours are what make a readout flat. Blue is used so that an edge line and the
  // grey fill can be told apart.
  CReadout r(bk, kBlack, edge, edge);
  r.resize(50, 20);
  QImage img = Grab(r);
  EXPECT_EQ(Px(img, 0, 10), edge) << "painting must draw the edge lines";
  EXPECT_EQ(Px(img, 49, 10), edge);
  // Empty text leaves the fill as the whole effect. It must survive the next grab, and last until
  // Invalidate asks for a full paint.
  r.SetText("");
  img = Grab(r);
  EXPECT_EQ(Px(img, 0, 10), bk) << "SetText did not fill a flat readout edge to edge";
  EXPECT_EQ(Px(img, 49, 19), bk);
  r.Invalidate();
  img = Grab(r);
  EXPECT_EQ(Px(img, 0, 10), edge) << "a full paint must draw the edges again";

  CReadout sunken(bk, kBlack, kShadow, kLight);
  sunken.resize(50, 20);
  // The image is dropped; the grab takes the readout through a full paint before SetText, the same
  // order as for the flat one.
  Grab(sunken);
  sunken.SetText("12");
  img = Grab(sunken);
  EXPECT_EQ(Px(img, 0, 10), kShadow) << "SetText overwrote a bevelled readout's edge";
  EXPECT_FALSE(InkBox(img, kBlack).isNull());
}

}  // namespace

// --- CSpinArrows ----------------------------------------------------------

namespace {

// The arrows are a child of host, which deletes them, so there is no delete here. The scroll
// callback captures this, so the struct has to stay where it was built.
struct ArrowsHost {
  QWidget host;
  CSpinArrows* arrows;
  std::vector<int> codes;
  ArrowsHost() : arrows(new CSpinArrows(&host)) {
    host.resize(40, 40);
    // With a height of 21, the tests' clicks at y = 2 and y = 18 fall well inside the upper and
    // lower arrow.
    arrows->setGeometry(0, 0, 12, 21);
    arrows->OnScroll = [this](int code, CSpinArrows*) { codes.push_back(code); };
    host.show();
  }
};

TEST(SpinArrows, ReportWin32ScrollCodesAndEndScrollOnRelease) {
  struct Case {
    const char* what;
    std::function<void(CSpinArrows*)> act;
    std::vector<int> codes;
  } cases[] = {
      {"up arrow", [](CSpinArrows* a) { QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(6, 2)); }, {SB_LINEUP, SB_ENDSCROLL}},
      {"down arrow", [](CSpinArrows* a) { QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(6, 18)); }, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"Up key", [](CSpinArrows* a) { QTest::keyClick(a, Qt::Key_Up); }, {SB_LINEUP, SB_ENDSCROLL}},
      {"Page Down key", [](CSpinArrows* a) { QTest::keyClick(a, Qt::Key_PageDown); }, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {"Home key", [](CSpinArrows* a) { QTest::keyClick(a, Qt::Key_Home); }, {SB_TOP, SB_ENDSCROLL}},
      {"End key", [](CSpinArrows* a) { QTest::keyClick(a, Qt::Key_End); }, {SB_BOTTOM, SB_ENDSCROLL}},
      {"right button", [](CSpinArrows* a) { QTest::mouseClick(a, Qt::RightButton, {}, QPoint(6, 2)); }, {}},
  };
  for (const Case& c : cases) {
    ArrowsHost h;
    c.act(h.arrows);
    // The whole sequence is compared, so an extra repeat, a missing end code or a reaction to the
    // right button fails the row.
    EXPECT_EQ(h.codes, c.codes) << c.what;
  }
}

TEST(SpinArrows, AReleaseTheArrowsNeverSawStillEndsTheScroll) {
  // As when an error box was modal while the button went up.
  ArrowsHost h;
  QWidget elsewhere;
  elsewhere.resize(20, 20);
  elsewhere.show();
  // Small repeat values bring the repeats well within the short waits below.
  h.arrows->SetRepeat(5, 5);
  QTest::mousePress(h.arrows, Qt::LeftButton, {}, QPoint(6, 2));
  // The release goes to another widget, so the arrows get no release event and must find out for
  // themselves that the button is up.
  QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
  // Polls for the end code and leaves as soon as it is the last one recorded; 200 rounds of 5 ms
  // limit the wait to about a second.
  for (int i = 0; i < 200 && (h.codes.empty() || h.codes.back() != SB_ENDSCROLL); ++i) QTest::qWait(5);
  // Calling back() on an empty vector is undefined, so the test must stop here if no code came.
  ASSERT_FALSE(h.codes.empty());
  EXPECT_EQ(h.codes.back(), SB_ENDSCROLL) << "the arrow kept repeating without the button held";
  const size_t n = h.codes.size();
  // Waits several times the repeat value, long enough for a repeat that was still running to add
  // more codes.
  QTest::qWait(30);
  EXPECT_EQ(h.codes.size(), n) << "codes after the end";
}

}  // namespace
