// Save Waveforms against the simulated instrument: the program fetches both
// channels of a two-record acquisition, saves them, a standard CSV reader reads
// the file back, and every reading and its volts are compared with what the
// instrument sends a side connection; a second run does the same under a
// desktop locale with decimal commas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "display/display_menu.h"
#include "instrument/digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "platform/qt_desktop.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

// The output of a command.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out += "\n(the reader failed)";
  }
  return out;
}

// An answer read as a number in the instrument's notation, whatever the locale.
double CLocaleNumber(const std::string& text) {
  double value = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<int> Readings(const std::string& ascii) {
  std::vector<int> r;
  std::stringstream s(ascii);
  for (std::string field; std::getline(s, field, ',');) r.push_back(std::stoi(field));
  return r;
}

}  // namespace

TEST(DisplaySaveLive, SavedWaveformsAreWhatTheInstrumentSent) {
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 3000;:ARM:COUN 2;:TRIG:SOUR TIM;:SENS2:VOLT:RANG 0.5");
    side.Query("*OPC?");
  }
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  const std::string dir = std::filesystem::temp_directory_path() / ("sfp-save-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/waves.csv";
  CDisplayMenu::s_chooseFile = [&](QWidget*, const QString&, const QStringList&, const QStringList&) {
    return CDisplayMenu::CChosenFile{QString::fromStdString(path), 0};
  };
  // The second run is under a desktop locale with decimal commas (made by the
  // build, see CMakeLists.txt): there it must be in force, or the run proves nothing.
  if (const char* locale = std::getenv("SFP_TEST_DECIMAL_COMMA_LOCALE")) {
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale " << locale << " is not in force";
  }

  {
    CSfpApp app("");
    ASSERT_TRUE(app.InitInstance());
    auto* fixed = qobject_cast<CFixedPanelDlg*>(app.m_pFixedPanel->GetDialog());
    ASSERT_NE(fixed, nullptr);
    fixed->OnInitiate();
    CScpiConnection side(sim.Port());
    for (int i = 0; i < 300; ++i) {
      if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) break;
      QTest::qWait(10);
    }
    fixed->OnFetch1();
    fixed->OnFetch2();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    auto* menu = fixed->Display()->findChild<CDisplayMenu*>();
    ASSERT_NE(menu, nullptr) << "the display has no context menu";
    menu->OnSaveWaveforms();
    ASSERT_TRUE(boxes.empty()) << boxes[0];

    // What the instrument holds, asked from the side.
    side.Send("FORM ASC");
    const std::vector<int> sent[2] = {Readings(side.Query("FETC1?")), Readings(side.Query("FETC2?"))};
    const double ranges[2] = {CLocaleNumber(side.Query("SENS1:VOLT:RANG?")),
                              CLocaleNumber(side.Query("SENS2:VOLT:RANG?"))};
    ASSERT_EQ(sent[0].size(), 6000u);
    ASSERT_EQ(sent[1].size(), 6000u);
    EXPECT_EQ(ranges[1], 0.51175);

    std::stringstream read(Output(std::string(ZT_PYTHON) + " " + ZT_READ_CSV + " " + path));
    std::string header;
    std::getline(read, header);
    EXPECT_EQ(header, "index|channel 1 raw|channel 1 volts|channel 2 raw|channel 2 volts");
    size_t rows = 0;
    for (std::string line; std::getline(read, line); ++rows) {
      std::istringstream fields(line);
      fields.imbue(std::locale::classic());
      long index = -1;
      int raw[2] = {};
      double volts[2] = {};
      fields >> index >> raw[0] >> volts[0] >> raw[1] >> volts[1];
      ASSERT_FALSE(fields.fail()) << "row " << rows << ": " << line;
      ASSERT_EQ(index, static_cast<long>(rows));
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(raw[ch], sent[ch][rows]) << "channel " << ch + 1 << " reading " << rows;
        ASSERT_DOUBLE_EQ(volts[ch], raw[ch] * ranges[ch] / 32767) << "channel " << ch + 1 << " reading " << rows;
      }
    }
    EXPECT_EQ(rows, 6000u) << "every reading of both records";
    app.MainWnd()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CDisplayMenu::s_chooseFile = nullptr;
  CQtDesktop::s_boxHook = nullptr;
  std::filesystem::remove_all(dir);
}
