// Save Waveforms against the simulated instrument: the program fetches both
// channels of a two-record acquisition with pre-arm readings, saves them as
// CSV and as HDF5, numpy and h5py read the files back, and every reading, its
// volts, its time and the settings are compared with what the instrument
// tells a side connection; then the same after Recover. A second run does the
// same under a desktop locale with decimal commas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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

// A temporary folder, removed on every way out of the test.
struct CTempFolder {
  std::string path;
  explicit CTempFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~CTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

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

// A number as the C locale writes it, shortest round trip (as Python's str).
std::string CLocaleText(double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::vector<int> Readings(const std::string& ascii) {
  std::vector<int> r;
  std::stringstream s(ascii);
  for (std::string field; std::getline(s, field, ',');) r.push_back(std::stoi(field));
  return r;
}

}  // namespace

// One channel as the reader printed it.
struct CReadChannel {
  std::string settings;  // "key=value key=value ..."
  std::vector<int> raw, record;
  std::vector<double> volts, time;
};

std::map<int, CReadChannel> ReadBack(const std::string& path) {
  std::map<int, CReadChannel> out;
  std::stringstream read(Output(std::string(ZT_PYTHON) + " " + ZT_READ_SAVED + " " + path));
  CReadChannel* current = nullptr;
  for (std::string line; std::getline(read, line);) {
    if (line.rfind("channel ", 0) == 0) {
      current = &out[line[8] - '0'];
      current->settings = " " + line.substr(10) + " ";
      continue;
    }
    if (!current) break;
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    int raw = 0, record = 0;
    std::string volts, time;  // nan reads as text
    fields >> raw >> volts >> record >> time;
    if (fields.fail()) {
      out[0].settings = line;  // the reader's failure, for the message
      break;
    }
    current->raw.push_back(raw);
    current->volts.push_back(CLocaleNumber(volts));
    current->record.push_back(record);
    current->time.push_back(CLocaleNumber(time));
  }
  return out;
}

TEST(DisplaySaveLive, SavedWaveformsAreWhatTheInstrumentSent) {
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 3000;:SENS:SWE:OFFS:POIN -200;:ARM:COUN 2;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6;"
              ":SENS2:VOLT:RANG 0.5;:INP1:FILT ON;:INP2:IMP 75");
    side.Query("*OPC?");
  }
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  const CTempFolder folder("sfp-save-");
  const std::string& dir = folder.path;
  std::string path;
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

    // What the instrument holds, asked from the side.
    side.Send("FORM ASC");
    const std::vector<int> sent[2] = {Readings(side.Query("FETC1?")), Readings(side.Query("FETC2?"))};
    const double ranges[2] = {CLocaleNumber(side.Query("SENS1:VOLT:RANG?")),
                              CLocaleNumber(side.Query("SENS2:VOLT:RANG?"))};
    const int points = std::atoi(side.Query("SENS:SWE:POIN?").c_str());
    const int preArm = -std::atoi(side.Query("SENS:SWE:OFFS:POIN?").c_str());
    const int records = std::atoi(side.Query("ARM:COUN?").c_str());
    const double timer1 = CLocaleNumber(side.Query("TRIG:TIM1?"));
    const std::string impedances[2] = {side.Query("INP1:IMP?"), side.Query("INP2:IMP?")};
    const bool filters[2] = {std::atoi(side.Query("INP1:FILT?").c_str()) != 0,
                             std::atoi(side.Query("INP2:FILT?").c_str()) != 0};
    ASSERT_TRUE(filters[0] && !filters[1]) << "the set-up did not take";
    ASSERT_EQ(sent[0].size(), 6000u);
    ASSERT_EQ(sent[1].size(), 6000u);
    ASSERT_EQ(points, 3000);
    ASSERT_EQ(preArm, 200);
    ASSERT_EQ(records, 2);
    EXPECT_EQ(ranges[1], 0.51175);

    auto check = [&](const std::string& file, const char* source) {
      SCOPED_TRACE(file);
      path = dir + "/" + file;
      boxes.clear();
      menu->OnSaveWaveforms();
      ASSERT_TRUE(boxes.empty()) << boxes[0];
      const std::map<int, CReadChannel> read = ReadBack(path);
      ASSERT_EQ(read.count(0), 0u) << "the reader failed at: " << read.at(0).settings;
      ASSERT_EQ(read.size(), 2u) << "both channels";
      for (int ch = 1; ch <= 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const CReadChannel& c = read.at(ch);
        for (const std::string& setting :
             {"range_v=" + CLocaleText(ranges[ch - 1]), "pre_arm_points=" + std::to_string(preArm),
              "points_per_record=" + std::to_string(points), "record_count=" + std::to_string(records),
              "timer1_s=" + CLocaleText(timer1), std::string("trigger_source=TIM"), std::string("source=") + source,
              "impedance_ohm=" + std::to_string(std::atoi(impedances[ch - 1].c_str())),
              std::string("filter=") + (filters[ch - 1] ? "on" : "off")})
          EXPECT_NE(c.settings.find(" " + setting + " "), std::string::npos) << setting << " in" << c.settings;
        ASSERT_EQ(c.raw.size(), sent[ch - 1].size());
        for (size_t i = 0; i < c.raw.size(); ++i) {
          const int j = static_cast<int>(i) % points;
          ASSERT_EQ(c.raw[i], sent[ch - 1][i]) << "reading " << i;
          ASSERT_DOUBLE_EQ(c.volts[i], c.raw[i] * ranges[ch - 1] / 32767) << "reading " << i;
          ASSERT_EQ(c.record[i], static_cast<int>(i) / points) << "reading " << i;
          ASSERT_NEAR(c.time[i], (j - preArm) * timer1, 1e-12 * timer1 * points) << "reading " << i;
        }
      }
    };
    check("waves.csv", "fetch");
    check("waves.h5", "fetch");

    // After Recover: the readings again, with the settings of the acquisition
    // that took them, though the range has changed since.
    side.Send(":SENS2:VOLT:RANG 2");
    side.Query("*OPC?");
    app.MainWnd()->OnSync();
    fixed->OnRecover();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    check("recovered.h5", "recover");
    check("recovered.csv", "recover");

    app.MainWnd()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CDisplayMenu::s_chooseFile = nullptr;
  CQtDesktop::s_boxHook = nullptr;
}

// 4000 points, Initiate, Fetch 1; then 1000 points (the display drops both
// traces), Initiate, Fetch 2: the file holds channel 2's 1000 readings only.
TEST(DisplaySaveLive, AFileNeverMixesAcquisitions) {
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 4000;:ARM:COUN 1;:TRIG:SOUR TIM");
    side.Query("*OPC?");
  }
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  const CTempFolder folder("sfp-mix-");
  const std::string& dir = folder.path;
  const std::string path = dir + "/mixed.csv";
  CDisplayMenu::s_chooseFile = [&](QWidget*, const QString&, const QStringList&, const QStringList&) {
    return CDisplayMenu::CChosenFile{QString::fromStdString(path), 0};
  };
  {
    CSfpApp app("");
    ASSERT_TRUE(app.InitInstance());
    auto* fixed = qobject_cast<CFixedPanelDlg*>(app.m_pFixedPanel->GetDialog());
    ASSERT_NE(fixed, nullptr);
    CScpiConnection side(sim.Port());
    auto acquire = [&] {
      fixed->OnInitiate();
      for (int i = 0; i < 300; ++i) {
        if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) break;
        QTest::qWait(10);
      }
    };
    acquire();
    fixed->OnFetch1();
    // What the Main panel does for a new trigger count.
    app.m_pDigitizer->SetTriggerPoints(1000);
    fixed->UpdateRecordAxis(1);
    acquire();
    fixed->OnFetch2();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    fixed->Display()->findChild<CDisplayMenu*>()->OnSaveWaveforms();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    side.Send("FORM ASC");
    const std::vector<int> sent = Readings(side.Query("FETC2?"));
    const std::map<int, CReadChannel> read = ReadBack(path);
    ASSERT_EQ(read.count(1), 0u) << "channel 1 of the earlier acquisition is no longer on the display";
    ASSERT_EQ(read.count(2), 1u);
    EXPECT_EQ(read.at(2).raw, sent);
    EXPECT_EQ(sent.size(), 1000u);
    app.MainWnd()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CDisplayMenu::s_chooseFile = nullptr;
  CQtDesktop::s_boxHook = nullptr;
}
