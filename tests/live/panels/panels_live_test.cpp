// The Configure, Trigger and Arm panels driven through their widgets (typed
// text and Enter, clicks, arrow presses and releases, list keys) in the whole
// program on the simulated instrument: what the operator does reaches the
// instrument and the field shows what it holds. Then the instrument is lost
// (the simulator killed): each action gives one box per failed attempt its
// panel makes (one for most, two where the read-back is a separate attempt),
// in bounded time, and the panels keep working.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "controls/spin_arrows.h"
#include "instrument/digitizer.h"
#include "panels/framework/panel.h"
#include "platform/dialog.h"
#include "platform/qt_desktop.h"
#include "resources/menu.h"
#include "resources/templates/114_trigger_panel.h"
#include "resources/templates/115_configure_panel.h"
#include "resources/templates/118_arm_panel.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

// What the operator does on the shown panel.
class COperator {
 public:
  explicit COperator(CMainWnd* wnd) : m_wnd(wnd) {}
  CDialog* Show(int panelCommand) {
    m_wnd->OnPanel(panelCommand);
    m_dialog = AfxGetApp()->m_pCurrentPanel->GetDialog();
    return m_dialog;
  }
  void Enter(int editId, const char* text) {
    auto* edit = m_dialog->GetItem<QLineEdit>(editId);
    ASSERT_NE(edit, nullptr) << editId;
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  void Click(int buttonId) {
    QWidget* button = m_dialog->GetDlgItem(buttonId);
    ASSERT_NE(button, nullptr) << buttonId;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A press and a release of the up (or down) arrow beside a field.
  void Arrow(int arrowsId, bool up) {
    auto* arrows = m_dialog->GetItem<CSpinArrows>(arrowsId);
    ASSERT_NE(arrows, nullptr) << arrowsId;
    const QPoint at(arrows->width() / 2, up ? 2 : arrows->height() - 3);
    QTest::mousePress(arrows, Qt::LeftButton, {}, at);
    QTest::mouseRelease(arrows, Qt::LeftButton, {}, at);
  }
  // The next item of a list, chosen with the Down key.
  void NextItem(int listId) {
    auto* list = m_dialog->GetItem<QComboBox>(listId);
    ASSERT_NE(list, nullptr) << listId;
    list->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(list, list->currentIndex() + 1 < list->count() ? Qt::Key_Down : Qt::Key_Up);
  }
  std::string Text(int id) const { return m_dialog->GetDlgItemText(id); }

 private:
  CMainWnd* m_wnd;
  CDialog* m_dialog = nullptr;
};

// The value a field shows ("204.7 mV", "4096 Points"), read as the program reads it.
double Shown(const std::string& text) {
  static const char* const kPrefixes = "TGMkmunp";
  static const double kFactors[] = {1e12, 1e9, 1e6, 1e3, 1e-3, 1e-6, 1e-9, 1e-12};
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  while (*end == ' ') ++end;
  for (int i = 0; kPrefixes[i]; ++i)
    if (*end == kPrefixes[i]) return v * kFactors[i];
  return v;
}

bool Near(double a, double b) { return std::abs(a - b) <= 1e-4 * std::max(std::abs(a), std::abs(b)) + 1e-12; }

class PanelsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CQtDesktop::s_boxHook = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return 1;
    };
    app = std::make_unique<CSfpApp>("");
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
    ASSERT_TRUE(app->m_pDigitizer->SessionOpen) << "no driver session on the simulator";
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    side = std::make_unique<CScpiConnection>(sim.Port());
    ASSERT_TRUE(side->Connected());
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
    CQtDesktop::s_boxHook = nullptr;
  }

  CSimulatorProcess sim;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  std::unique_ptr<CScpiConnection> side;
  std::vector<std::string> boxes;
};

// One operator action on a panel, the instrument setting it changes, the
// field that shows it (0: a button or list, checked by the change alone) and
// the boxes it gives with the instrument lost (0: not tried there).
struct Action {
  const char* what;
  int panel;
  std::function<void(COperator&)> act;
  const char* query;
  int field;
  size_t lostBoxes;
};

// In order: the pre-arm points go back to 0 before the arm delay is set, or
// the delay would be held at 0.
const std::vector<Action>& Actions() {
  static const std::vector<Action> actions = {
      // The set and the read-back are separate attempts: each failure is reported.
      {"Configure: range 1 typed, Enter", ID_CONFIGURE_PANEL, [](COperator& o) { o.Enter(IDC_CONF_RANGE1, "200m"); },
       "SENS1:VOLT:RANG?", IDC_CONF_RANGE1, 2},
      // One attempt: set and read back.
      {"Configure: range 2 down arrow", ID_CONFIGURE_PANEL, [](COperator& o) { o.Arrow(IDC_CONF_RANGE2_SPIN, false); },
       "SENS2:VOLT:RANG?", IDC_CONF_RANGE2, 1},
      // Not read back: the button keeps the committed state.
      {"Configure: channel 1 function", ID_CONFIGURE_PANEL, [](COperator& o) { o.Click(IDC_CONF_FUNCTION1); },
       "SENS1:FUNC?", 0, 1},
      {"Configure: port 1 state", ID_CONFIGURE_PANEL, [](COperator& o) { o.Click(IDC_CONF_STATE1); }, "INP1?", 0, 1},
      // A failure ends the step.
      {"Trigger: trigger points typed, Enter", ID_TRIGGER_PANEL, [](COperator& o) { o.Enter(IDC_TRIG_POINTS, "4096"); },
       "SENS:SWE:POIN?", IDC_TRIG_POINTS, 1},
      {"Trigger: pre-arm points up arrow", ID_TRIGGER_PANEL, [](COperator& o) { o.Arrow(IDC_TRIG_PREARM_SPIN, true); },
       "SENS:SWE:OFFS:POIN?", IDC_TRIG_PREARM, 1},
      // The read-back of both timers is a separate attempt.
      {"Trigger: timer 1 typed, Enter", ID_TRIGGER_PANEL, [](COperator& o) { o.Enter(IDC_TRIG_TIMER1, "2u"); },
       "TRIG:TIM1?", IDC_TRIG_TIMER1, 2},
      // The value sent is shown only after an accepted set; nothing is read back.
      {"Trigger: reference frequency typed, Enter", ID_TRIGGER_PANEL,
       [](COperator& o) { o.Enter(IDC_TRIG_FREQUENCY, "5M"); }, "ROSC:EXT:FREQ?", IDC_TRIG_FREQUENCY, 1},
      {"Trigger: source list", ID_TRIGGER_PANEL, [](COperator& o) { o.NextItem(IDC_TRIG_SOURCE); }, "TRIG:SOUR?", 0, 0},
      {"Trigger: pre-arm points typed 0, Enter", ID_TRIGGER_PANEL, [](COperator& o) { o.Enter(IDC_TRIG_PREARM, "0"); },
       "SENS:SWE:OFFS:POIN?", IDC_TRIG_PREARM, 0},
      // A failure ends the step.
      {"Arm: count typed, Enter", ID_ARM_PANEL, [](COperator& o) { o.Enter(IDC_ARM_COUNT, "3"); }, "ARM:COUN?",
       IDC_ARM_COUNT, 1},
      {"Arm: count up arrow", ID_ARM_PANEL, [](COperator& o) { o.Arrow(IDC_ARM_COUNT_SPIN, true); }, "ARM:COUN?",
       IDC_ARM_COUNT, 1},
      {"Arm: delay typed, Enter", ID_ARM_PANEL, [](COperator& o) { o.Enter(IDC_ARM_DELAY, "1m"); }, "ARM:DEL?",
       IDC_ARM_DELAY, 1},
      // A refused set (not a time-out) is followed by a read-back of both polarities.
      {"Arm: channel 1 positive level typed, Enter", ID_ARM_PANEL,
       [](COperator& o) { o.Enter(IDC_ARM_LEVEL1_POS, "0.1"); }, "ARM:LEV1:POS?", IDC_ARM_LEVEL1_POS, 2},
      {"Arm: source 1 list", ID_ARM_PANEL, [](COperator& o) { o.NextItem(IDC_ARM_SOURCE1); }, "ARM:SOUR1?", 0, 0},
  };
  return actions;
}

TEST_F(PanelsLive, EachActionReachesTheInstrumentAndTheFieldShowsWhatItHolds) {
  COperator op(wnd);
  for (const Action& a : Actions()) {
    ASSERT_NE(op.Show(a.panel), nullptr) << a.what;
    const std::string before = side->Query(a.query);
    a.act(op);
    const std::string after = side->Query(a.query);
    EXPECT_NE(after, before) << a.what << ": the instrument did not change";
    // The instrument keeps pre-arm points as a negative offset.
    if (a.field) {
      EXPECT_TRUE(Near(Shown(op.Text(a.field)), std::abs(std::atof(after.c_str()))))
          << a.what << ": the field shows " << op.Text(a.field) << ", the instrument holds " << after;
    }
    EXPECT_EQ(boxes, std::vector<std::string>{}) << a.what;
    boxes.clear();
  }
}

TEST_F(PanelsLive, ALostInstrumentGivesTheBoxesOfEachFailedAttemptOnlyAndThePanelsKeepWorking) {
  sim.Kill();
  COperator op(wnd);
  for (const Action& a : Actions()) {
    if (a.lostBoxes == 0) continue;
    ASSERT_NE(op.Show(a.panel), nullptr) << a.what;
    boxes.clear();  // the opening's own reads are not the action's
    QElapsedTimer clock;
    clock.start();
    a.act(op);
    EXPECT_LT(clock.elapsed(), 13000) << a.what << ": longer than the 12 s I/O time-out";
    EXPECT_EQ(boxes.size(), a.lostBoxes) << a.what << ": " << ::testing::PrintToString(boxes);
    for (const std::string& box : boxes) EXPECT_EQ(box, "API failure: bfff00a6.") << a.what;
    EXPECT_FALSE(app->m_pDigitizer->IsBusy()) << a.what;
  }
  EXPECT_NE(op.Show(ID_MAIN_PANEL), nullptr);
}

}  // namespace
