// The seven panels driven through their widgets (typed text and Enter, clicks,
// arrow presses and releases, list keys) in the whole program on the
// simulated instrument, with the program's own message box on screen, closed
// by a key press once it has the focus, as an operator closes it. First every
// action reaches the instrument and its field shows what the instrument holds.
// Then each action fails three ways: the instrument refuses it (a setting
// made from the side first), the instrument is lost (the simulator killed),
// and it stops answering (SIGSTOP, a 1 s I/O time-out). Each gives the boxes
// of its failed attempts only; after the box the field shows the value the
// operator chose (the value sent, or the typed text, which is the same value);
// and the next arrow steps and sends from that value, not from the cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "controls/spin_arrows.h"
#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "panels/framework/panel.h"
#include "platform/dialog.h"
#include "resources/menu.h"
#include "resources/templates/103_main_panel.h"
#include "resources/templates/106_status_panel.h"
#include "resources/templates/114_trigger_panel.h"
#include "resources/templates/115_configure_panel.h"
#include "resources/templates/118_arm_panel.h"
#include "resources/templates/120_output_panel.h"
#include "resources/templates/122_vinstrument_panel.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

constexpr int kTimeoutMs = 1000;  // the I/O time-out of the failure runs

// The value a field shows ("204.7 mV", "4096 Points", "5M"), read as the program reads it.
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

// Closes each of the program's message boxes as an operator does: once the
// window system has given it the focus, a press of Return. Keeps the texts.
class CBoxCloser {
 public:
  CBoxCloser() {
    m_poll.setInterval(5);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (QApplication::activeWindow() != box && ++m_waited < 400) return;
      m_waited = 0;
      texts.push_back(box->text().toStdString());
      QTest::keyClick(box, Qt::Key_Return);
    });
    m_poll.start();
  }
  std::vector<std::string> texts;

 private:
  QTimer m_poll;
  int m_waited = 0;
};

// What the operator does on the shown panel.
class COperator {
 public:
  explicit COperator(CMainWnd* wnd) : m_wnd(wnd) {}
  CDialog* Show(int panelCommand) {
    m_wnd->OnPanel(panelCommand);
    m_dialog = AfxGetApp()->m_pCurrentPanel->GetDialog();
    return m_dialog;
  }
  // Typed text and Enter; the value chosen is the text's.
  double Enter(int editId, const char* text) {
    auto* edit = m_dialog->GetItem<QLineEdit>(editId);
    EXPECT_NE(edit, nullptr) << editId;
    if (!edit) return NAN;
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
    return Shown(text);
  }
  void Click(int buttonId) {
    QWidget* button = m_dialog->GetDlgItem(buttonId);
    ASSERT_NE(button, nullptr) << buttonId;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A press of the up (or down) arrow beside a field; the field then shows the step.
  void Press(int arrowsId, bool up = true) {
    auto* arrows = m_dialog->GetItem<CSpinArrows>(arrowsId);
    ASSERT_NE(arrows, nullptr) << arrowsId;
    QTest::mousePress(arrows, Qt::LeftButton, {}, At(arrows, up));
  }
  void Release(int arrowsId, bool up = true) {
    auto* arrows = m_dialog->GetItem<CSpinArrows>(arrowsId);
    ASSERT_NE(arrows, nullptr) << arrowsId;
    QTest::mouseRelease(arrows, Qt::LeftButton, {}, At(arrows, up));
  }
  // A press and a release; the value chosen is the one shown at the release.
  double Arrow(int arrowsId, int fieldId) {
    Press(arrowsId);
    const double chosen = Shown(Text(fieldId));
    Release(arrowsId);
    return chosen;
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
  static QPoint At(QWidget* arrows, bool up) { return QPoint(arrows->width() / 2, up ? 2 : arrows->height() - 3); }
  CMainWnd* m_wnd;
  CDialog* m_dialog = nullptr;
};

// One operator action on a panel. `act` returns the value the operator chose
// (NaN for a button or a list); `query` reads the setting on the instrument;
// `field` shows it and `arrows` steps it (0: none); `next` is the value the
// up arrow steps to from the chosen one. The boxes with the instrument lost
// are one per failed attempt of the action. `refuse` is what the side sets
// first so that the instrument refuses the action ("": nothing the panel
// sends can be refused), `unrefuse` what it sets back before the next arrow.
struct Action {
  const char* what;
  int panel;
  std::function<double(COperator&)> act;
  const char* query;
  int field;
  int arrows;
  std::function<double(CDigitizer&, double chosen)> next;
  size_t lostBoxes;
  const char* refuse;
  const char* unrefuse;
};

double NextPoints(CDigitizer& d, double chosen) {
  int32_t n = static_cast<int32_t>(chosen);
  d.LimitTriggerPoints(n, 1);
  return n;
}

double NextArmCount(CDigitizer& d, double chosen) {
  int32_t n = static_cast<int32_t>(chosen);
  d.LimitArmCount(n, 1);
  return n;
}

double NextStep125(CDigitizer&, double chosen) { return CDigitizer::Step125(chosen, 1); }

double NextRange(CDigitizer&, double chosen) {
  return 1.0235 * CDigitizer::Step125(chosen * 0.9770395701025891, 1);
}

// 200 records of 4096 (or 2048) points or 3 of 262144 are more than the memory holds;
// an arm delay with pre-arm points is a settings conflict.
const std::vector<Action>& Actions() {
  static const std::vector<Action> actions = {
      // Counts are never read back: one box; the count sent stays.
      {"Main: trigger count typed, Enter", ID_MAIN_PANEL,
       [](COperator& o) { return o.Enter(IDC_MAIN_TRIGGER_COUNT, "4096"); }, "SENS:SWE:POIN?", IDC_MAIN_TRIGGER_COUNT,
       IDC_MAIN_TRIGGER_COUNT_SPIN, NextPoints, 1, "ARM:COUN 200", "ARM:COUN 1"},
      // The set, timer 1 and timer 2 are three steps.
      {"Main: timer up arrow", ID_MAIN_PANEL, [](COperator& o) { return o.Arrow(IDC_MAIN_TIMER_SPIN, IDC_MAIN_TIMER); },
       "TRIG:TIM1?", IDC_MAIN_TIMER, IDC_MAIN_TIMER_SPIN, NextStep125, 3, "", ""},
      // The set, then the state and the trigger count in one step.
      {"Main: memory", ID_MAIN_PANEL,
       [](COperator& o) {
         o.Click(IDC_MAIN_MEMORY);
         return NAN;
       },
       "MEM:BATT?", 0, 0, nullptr, 2, "", ""},
      // The set and the read-back are separate attempts. 204.7 mV is one of
      // the instrument's ranges: after a time-out it holds the value sent.
      {"Configure: range 1 typed, Enter", ID_CONFIGURE_PANEL,
       [](COperator& o) { return o.Enter(IDC_CONF_RANGE1, "204.7m"); }, "SENS1:VOLT:RANG?", IDC_CONF_RANGE1,
       IDC_CONF_RANGE1_SPIN, NextRange, 2, "", ""},
      {"Configure: port 1 state", ID_CONFIGURE_PANEL,
       [](COperator& o) {
         o.Click(IDC_CONF_STATE1);
         return NAN;
       },
       "INP1?", 0, 0, nullptr, 1, "", ""},
      {"Trigger: trigger points typed, Enter", ID_TRIGGER_PANEL,
       [](COperator& o) { return o.Enter(IDC_TRIG_POINTS, "2048"); }, "SENS:SWE:POIN?", IDC_TRIG_POINTS,
       IDC_TRIG_POINTS_SPIN, NextPoints, 1, "ARM:COUN 200", "ARM:COUN 1"},
      // Not read back on Enter: the typed frequency stays.
      {"Trigger: reference frequency typed, Enter", ID_TRIGGER_PANEL,
       [](COperator& o) { return o.Enter(IDC_TRIG_FREQUENCY, "5M"); }, "ROSC:EXT:FREQ?", IDC_TRIG_FREQUENCY,
       IDC_TRIG_FREQUENCY_SPIN, NextStep125, 1, "", ""},
      // From Timer the next item is Dual Timer. Refused: the set, the source
      // and the pre-arm points read back in one step, and as the list still
      // shows Dual Timer, both timers read in another.
      {"Trigger: source list", ID_TRIGGER_PANEL,
       [](COperator& o) {
         o.NextItem(IDC_TRIG_SOURCE);
         return NAN;
       },
       "TRIG:SOUR?", 0, 0, nullptr, 3, "", ""},
      // The set, then the source and the pre-arm points read back.
      {"Trigger: pre-arm points typed 0, Enter", ID_TRIGGER_PANEL,
       [](COperator& o) { return o.Enter(IDC_TRIG_PREARM, "0"); }, "SENS:SWE:OFFS:POIN?", 0, 0, nullptr, 2, "", ""},
      // A failure ends the step: the typed count and delay stay.
      {"Arm: count typed, Enter", ID_ARM_PANEL, [](COperator& o) { return o.Enter(IDC_ARM_COUNT, "3"); }, "ARM:COUN?",
       IDC_ARM_COUNT, IDC_ARM_COUNT_SPIN, NextArmCount, 1, "SENS:SWE:POIN 262144", "SENS:SWE:POIN 1024"},
      {"Arm: delay typed, Enter", ID_ARM_PANEL, [](COperator& o) { return o.Enter(IDC_ARM_DELAY, "1m"); }, "ARM:DEL?",
       IDC_ARM_DELAY, 0, nullptr, 1, "SENS:SWE:POIN 100;:SENS:SWE:OFFS:POIN -10", "SENS:SWE:OFFS:POIN 0"},
      // Refused: the four levels and the source read back in one step.
      {"Arm: source 1 list", ID_ARM_PANEL,
       [](COperator& o) {
         o.NextItem(IDC_ARM_SOURCE1);
         return NAN;
       },
       "ARM:SOUR1?", 0, 0, nullptr, 2, "", ""},
      // Refused (other than by a time-out): the state is read back.
      {"Output: ECL trigger 0 state", ID_OUTPUT_PANEL,
       [](COperator& o) {
         o.Click(IDC_OUTP_ECL0_STATE);
         return NAN;
       },
       "OUTP:ECLT0?", 0, 0, nullptr, 2, "", ""},
      {"Virtual instrument: VME mode", ID_VINSTRUMENT_PANEL,
       [](COperator& o) {
         o.Click(IDC_VINS_VME_MODE);
         return NAN;
       },
       "VINS:VME?", 0, 0, nullptr, 2, "", ""},
      // The error query reports only its time-out itself, and never raises.
      {"Status: read error", ID_STATUS_PANEL,
       [](COperator& o) {
         o.Click(IDC_STAT_READ_ERROR);
         return NAN;
       },
       "", 0, 0, nullptr, 0, "", ""},
      {"Status: clear status", ID_STATUS_PANEL,
       [](COperator& o) {
         o.Click(IDC_STAT_CLEAR_STATUS);
         return NAN;
       },
       "", 0, 0, nullptr, 1, "", ""},
  };
  return actions;
}

class PanelsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    closer = std::make_unique<CBoxCloser>();
    app = std::make_unique<CSfpApp>("");
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
    ASSERT_TRUE(app->m_pDigitizer->SessionOpen) << "no driver session on the simulator";
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
    ASSERT_EQ(closer->texts, std::vector<std::string>{});
    side = std::make_unique<CScpiConnection>(sim.Port());
    ASSERT_TRUE(side->Connected());
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
    closer.reset();
  }
  // Lowers the session's I/O time-out, so that a stopped instrument is quick to see.
  void ShortTimeOut() {
    auto* driven = dynamic_cast<CDriverDigitizer*>(app->m_pDigitizer);
    ASSERT_NE(driven, nullptr);
    ASSERT_EQ(driven->EntryPoints().timeOut(driven->Session, kTimeoutMs), 0);
  }
  // The continued instrument answers the side again; an answer lost on the
  // side's connection while it was stopped is not the program's fault, so a
  // new connection asks once more.
  bool AnswersAgain() {
    for (int i = 0; i < 3; ++i) {
      if (side->Query("*OPC?") == "1") return true;
      side = std::make_unique<CScpiConnection>(sim.Port());
    }
    return false;
  }
  // Shows the action's panel and forgets the boxes its opening gave.
  void Open(COperator& op, const Action& a) {
    ASSERT_NE(op.Show(a.panel), nullptr) << a.what;
    WindowBack();
    closer->texts.clear();
  }
  // Runs the action; the boxes it gave, once the window has the focus back.
  std::vector<std::string> Act(COperator& op, const Action& a, double& chosen) {
    closer->texts.clear();
    QElapsedTimer clock;
    clock.start();
    chosen = a.act(op);
    EXPECT_LT(clock.elapsed(), 13000) << a.what << ": longer than the 12 s I/O time-out";
    WindowBack();
    std::vector<std::string> boxes = closer->texts;
    closer->texts.clear();
    return boxes;
  }
  void WindowBack() {
    if (!wnd->isActiveWindow()) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(wnd)) << "the window did not get the focus back";
    }
  }
  // After the box the field shows the value chosen, until something else
  // shows another (a refresh, a kill-focus, a read-back).
  void ExpectChosenShown(COperator& op, const Action& a, double chosen) {
    if (!a.field) return;
    EXPECT_TRUE(Near(Shown(op.Text(a.field)), chosen))
        << a.what << ": the field shows " << op.Text(a.field) << ", the operator chose " << chosen;
  }
  // The next up arrow steps from the chosen value and sends the step.
  void ExpectNextArrowSendsTheStep(COperator& op, const Action& a, double chosen) {
    if (!a.arrows) return;
    const double step = a.next(*app->m_pDigitizer, chosen);
    op.Press(a.arrows);
    EXPECT_TRUE(Near(Shown(op.Text(a.field)), step)) << a.what << ": the arrow stepped to " << op.Text(a.field)
                                                     << ", not from " << chosen << " to " << step;
    op.Release(a.arrows);
    WindowBack();
    const std::string held = side->Query(a.query);
    EXPECT_TRUE(Near(std::atof(held.c_str()), step)) << a.what << ": the next arrow sent " << held << ", not " << step;
    EXPECT_EQ(closer->texts, std::vector<std::string>{}) << a.what;
    closer->texts.clear();
  }

  CSimulatorProcess sim;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CBoxCloser> closer;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  std::unique_ptr<CScpiConnection> side;
};

TEST_F(PanelsLive, EachActionReachesTheInstrumentAndTheFieldShowsWhatItHolds) {
  COperator op(wnd);
  for (const Action& a : Actions()) {
    Open(op, a);
    const std::string before = *a.query ? side->Query(a.query) : "";
    double chosen = 0;
    EXPECT_EQ(Act(op, a, chosen), std::vector<std::string>{}) << a.what;
    if (!*a.query) continue;
    const std::string after = side->Query(a.query);
    // The instrument keeps pre-arm points as a negative offset.
    if (a.field) {
      EXPECT_TRUE(Near(Shown(op.Text(a.field)), std::abs(std::atof(after.c_str()))))
          << a.what << ": the field shows " << op.Text(a.field) << ", the instrument holds " << after;
    }
    if (std::string(a.what) != "Trigger: pre-arm points typed 0, Enter") {  // 0 already
      EXPECT_NE(after, before) << a.what << ": the instrument did not change";
    }
  }
}

TEST_F(PanelsLive, ARefusedSetGivesOneBoxAndTheNextArrowStepsFromTheValueChosen) {
  COperator op(wnd);
  for (const Action& a : Actions()) {
    if (!*a.refuse) continue;
    Open(op, a);
    side->Send(a.refuse);
    ASSERT_EQ(side->Query("*OPC?"), "1") << a.what;
    double chosen = 0;
    const std::vector<std::string> boxes = Act(op, a, chosen);
    ASSERT_EQ(boxes.size(), 1u) << a.what << ": " << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("Settings conflict"), std::string::npos) << a.what << ": " << boxes[0];
    ExpectChosenShown(op, a, chosen);
    side->Send(a.unrefuse);
    ASSERT_EQ(side->Query("*OPC?"), "1") << a.what;
    ExpectNextArrowSendsTheStep(op, a, chosen);
  }
}

TEST_F(PanelsLive, ALostInstrumentGivesTheBoxesOfEachFailedAttemptOnlyAndThePanelsKeepWorking) {
  sim.Kill();
  COperator op(wnd);
  for (const Action& a : Actions()) {
    Open(op, a);
    double chosen = 0;
    const std::vector<std::string> boxes = Act(op, a, chosen);
    EXPECT_EQ(boxes.size(), a.lostBoxes) << a.what << ": " << ::testing::PrintToString(boxes);
    for (const std::string& box : boxes) EXPECT_EQ(box, "API failure: bfff00a6.") << a.what;
    EXPECT_FALSE(app->m_pDigitizer->IsBusy()) << a.what;
    ExpectChosenShown(op, a, chosen);
    // Nothing can be sent; the arrow still steps from the value chosen.
    if (a.arrows) {
      op.Press(a.arrows);
      EXPECT_TRUE(Near(Shown(op.Text(a.field)), a.next(*app->m_pDigitizer, chosen))) << a.what << ": " << op.Text(a.field);
      op.Release(a.arrows);
      WindowBack();
      closer->texts.clear();
    }
  }
  EXPECT_NE(op.Show(ID_MAIN_PANEL), nullptr);
}

TEST_F(PanelsLive, ATimeOutGivesOneBoxAndTheFieldShowsTheValueSent) {
  ASSERT_NO_FATAL_FAILURE(ShortTimeOut());
  COperator op(wnd);
  for (const Action& a : Actions()) {
    Open(op, a);
    sim.Signal(SIGSTOP);
    double chosen = 0;
    const std::vector<std::string> boxes = Act(op, a, chosen);
    sim.Signal(SIGCONT);
    ASSERT_TRUE(AnswersAgain()) << a.what;
    EXPECT_EQ(boxes, std::vector<std::string>{"Time Out !"}) << a.what;
    EXPECT_FALSE(app->m_pDigitizer->IsBusy()) << a.what;
    if (!a.field) continue;
    // The instrument took the value sent, and the field shows it. The message
    // went out on the connection that the time-out's clear closed; the
    // instrument, stopped then, reads it when it runs again, in no fixed order
    // with the side connection: asked until it holds it, within 3 s.
    std::string held;
    for (int tries = 0; tries < 150; ++tries) {
      held = side->Query(a.query);
      if (Near(std::abs(std::atof(held.c_str())), chosen)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Near(std::abs(std::atof(held.c_str())), chosen)) << a.what << ": the instrument holds " << held;
    ExpectChosenShown(op, a, chosen);
    ExpectNextArrowSendsTheStep(op, a, chosen);
  }
}

}  // namespace
