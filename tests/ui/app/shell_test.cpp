// The shell's look and manners on real widgets: centring on a primary screen
// that does not start at 0, 0 (this program runs on an offscreen screen at
// 300, 200); the About box with the program's font; the wait cursor while
// the System commands talk to the instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/about_dlg.h"
#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "instrument/the_digitizer.h"
#include "platform/dialog.h"
#include "platform/recording_desktop.h"
#include "resources/templates/100_about.h"
#include "support/scripted_digitizer.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

TEST(MainWindow, IsCentredOnThePrimaryScreenFromItsOrigin) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_EQ(screen.topLeft(), QPoint(300, 200)) << "precondition: the offscreen screen of screen_at_origin.json";
  auto wnd = std::make_unique<CMainWnd>();
  EXPECT_EQ(wnd->WindowRect(), QRect(300 + (1280 - 640) / 2, 200 + (1024 - 404) / 2, 640, 404));
}

TEST(AboutBox, EveryLineFitsWithTheProgramsFontAndTheIconKeepsItsSize) {
  // The font of the running program, under each hinting a desktop may ask
  // for: a line wider than its label is cut ("... or greate").
  const QFont saved = QApplication::font();
  QApplication::setWindowIcon(QIcon(":/icons/ztq3071.png"));
  for (QFont::HintingPreference hinting :
       {QFont::PreferDefaultHinting, QFont::PreferNoHinting, QFont::PreferVerticalHinting, QFont::PreferFullHinting}) {
    QFont font = DialogFont();
    font.setHintingPreference(hinting);
    QApplication::setFont(font);
    CAboutDlg about(nullptr);
    about.Create();
    int lines = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      ++lines;
      const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
      EXPECT_LE(width, label->contentsRect().width()) << label->text().toStdString() << ", hinting " << hinting;
      EXPECT_LE(QFontMetrics(label->font()).height(), label->height() + 2) << label->text().toStdString();
    }
    EXPECT_EQ(lines, 6);
  }
  QApplication::setFont(saved);
  // The icon control takes the icon's 32 x 32 pixels, not the template's 30 x 33.
  CAboutDlg about(nullptr);
  about.Create();
  QLabel* icon = nullptr;
  for (QLabel* label : about.findChildren<QLabel*>())
    if (!label->pixmap().isNull()) icon = label;
  ASSERT_NE(icon, nullptr) << "no icon in the About box";
  EXPECT_EQ(icon->size(), QSize(32, 32));
  EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
  EXPECT_EQ(icon->pos(), QPoint(DluToPixelsX(8), DluToPixelsY(8)));
}

// A scripted digitizer that notes how deep the wait cursor is whenever one
// of the System commands' operations runs.
class CCursorDigitizer : public CScriptedDigitizer {
 public:
  explicit CCursorDigitizer(CRecordingDesktop& desk) : m_desk(desk) { InitCache(); }
  std::vector<int> depths;
  void Reset() override {
    depths.push_back(m_desk.waitDepth);
    CScriptedDigitizer::Reset();
  }
  void Sync() override {
    depths.push_back(m_desk.waitDepth);
    CScriptedDigitizer::Sync();
  }
  void SelfTest(std::string& text) override {
    depths.push_back(m_desk.waitDepth);
    CScriptedDigitizer::SelfTest(text);
  }

 private:
  CRecordingDesktop& m_desk;
};

TEST(SystemCommands, ShowTheWaitCursorWhileTheInstrumentIsCalled) {
  // "/a" names a port where nothing listens: the non-live digitizer, no box.
  CSfpApp app("/a TCPIP0::127.0.0.1::1::SOCKET");
  ASSERT_TRUE(app.InitInstance());
  CMainWnd* wnd = app.MainWnd();
  CScopedRecordingDesktop desk;
  auto* digitizer = new CCursorDigitizer(desk);
  delete app.m_pDigitizer;
  app.m_pDigitizer = digitizer;
  CScopedTheDigitizer useIt(digitizer);
  // Rows: command, operation, whether it fails; the cursor is up during the
  // call and down after it, with or without a reported failure.
  const struct Row {
    const char* what;
    std::function<void()> command;
    const char* operation;
    bool fails;
  } rows[] = {
      {"Reset", [&] { wnd->OnReset(); }, "Reset", false},
      {"Reset refused", [&] { wnd->OnReset(); }, "Reset", true},
      {"Sync", [&] { wnd->OnSync(); }, "Sync", false},
  };
  for (const Row& row : rows) {
    digitizer->depths.clear();
    digitizer->calls.clear();
    desk.boxes.clear();
    if (row.fails) digitizer->Fail(row.operation, static_cast<int32_t>(0xBFFF0015));
    row.command();
    digitizer->ClearFailure(row.operation);
    ASSERT_FALSE(digitizer->depths.empty()) << row.what;
    EXPECT_GE(digitizer->depths.front(), 1) << row.what << ": no wait cursor while the instrument is called";
    EXPECT_EQ(desk.waitDepth, 0) << row.what << ": wait cursor left on";
    EXPECT_EQ(desk.boxes.size(), row.fails ? 1u : 0u) << row.what;
  }
  wnd->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
