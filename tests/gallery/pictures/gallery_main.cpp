// sfp_gallery DIRECTORY: pictures of the controls and panels for a person to
// look at, with the program's font. It asserts nothing: the drawing is
// checked pixel by pixel in tests/ui.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <functional>

#include "app/about_dlg.h"
#include "app/sfp_app.h"
#include "controls/bitmap_static.h"
#include "controls/key_button.h"
#include "controls/led_button.h"
#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/panel_objects.h"
#include "platform/dialog.h"
#include "platform/recording_desktop.h"
#include "resources/templates/106_status_panel.h"
#include "support/panel_test_host.h"

namespace {

// Draws controls, then panels, then the about box, and writes a PNG of each state into one
// directory. main sets g_dir and creates the directory before anything is drawn. Controls and
// Panels then put widgets into chosen states and pass them to Save, panels going through Panel,
// which makes a digitizer the current one while the dialog is open. A picture that cannot be
// written or a panel that does not open adds to g_failed and the run goes on; main turns the count
// into the exit code.
QDir g_dir;
int g_failed = 0;

// grab() renders the widget into a pixmap whether or not it is on the screen, so most widgets here
// are never shown. A picture of the same name from an earlier run is overwritten.
void Save(QWidget& w, const char* name) {
  if (!w.grab().save(g_dir.filePath(QString::fromLatin1(name) + ".png"), "PNG")) {
    std::fprintf(stderr, "sfp_gallery: cannot write %s.png\n", name);
    ++g_failed;
  }
}

void Controls() {
  const COLORREF face = GetPanelColor(7);
  const struct {
    const char* name;
    int state;
    bool enabled;
    COLORREF faceColor;
    int invert;
  } buttons[] = {
      {"CSfpButton-off", 0, true, face, 0},
      {"CSfpButton-on", 1, true, face, 0},
      {"CSfpButton-off-disabled", 0, false, face, 0},
      {"CSfpButton-on-disabled", 1, false, face, 0},
      {"CSfpButton-fetch1-off", 0, true, RGB(255, 255, 0), 0},
      {"CSfpButton-recover-off", 0, true, RGB(0, 255, 0), 1},
      {"CSfpButton-recover-on-inverted", 1, true, RGB(0, 255, 0), 1},
  };
  for (const auto& c : buttons) {
    // The invert column also picks the labels: rows with 1 read "Recover" and "Recovered", rows
    // with 0 read "Off" and "On".
    const bool recover = c.invert != 0;
    CSfpButton b(recover ? "Recover" : "Off", recover ? "Recovered" : "On", c.faceColor, c.invert);
    b.resize(107, 20);
    b.SetState(c.state);
    b.setEnabled(c.enabled);
    Save(b, c.name);
  }

  CKeyButton key(GetPanelColor(0), GetPanelColor(1), GetPanelColor(2), GetPanelColor(3));
  key.resize(120, 20);
  // Saved before SetText, because the same button is used for both pictures.
  Save(key, "CKeyButton-empty");
  key.SetText("High Speed Idle");
  Save(key, "CKeyButton-text");

  CLedButton live(RGB(0, 255, 0), RGB(192, 192, 192));
  live.resize(24, 20);
  Save(live, "CLedButton-live");
  CLedButton dead(GetPanelColor(4), RGB(192, 192, 192));
  dead.resize(24, 20);
  Save(dead, "CLedButton-nonlive");

  CReadout title(GetPanelColor(8), GetPanelColor(1), GetPanelColor(2), GetPanelColor(3));
  title.resize(150, 20);
  title.SetText("Main Panel");
  Save(title, "CReadout-title-sunken");
  // The same readout is reused with its edge colours swapped, so the two title pictures differ in
  // their edge only.
  title.ExchangeEdgeColors();
  Save(title, "CReadout-title-raised");
  // The last two colours are passed in the opposite order to the title's, which gives the raised
  // edge without a swap.
  CReadout frame(GetPanelColor(6), GetPanelColor(1), GetPanelColor(3), GetPanelColor(2));
  frame.resize(150, 60);
  Save(frame, "CReadout-frame-raised");
  CReadout value(GetPanelColor(4), GetPanelColor(0), GetPanelColor(2), GetPanelColor(3));
  value.resize(60, 20);
  value.SetText("VXI0::9");
  Save(value, "CReadout-value-darkgrey");

  for (int id : {104, 105}) {
    CBitmapStatic bmp(id);
    // The control takes the size of its own bitmap so that the picture holds all of it and no
    // margin.
    bmp.resize(CBitmapStatic::LoadBitmap(id).size());
    Save(bmp, id == 104 ? "CBitmapStatic-104" : "CBitmapStatic-105");
  }

  QWidget host;
  host.resize(40, 40);
  // host owns the arrows and deletes them at the end of the function. Showing host shows them too,
  // before the mouse events are sent.
  auto* arrows = new CSpinArrows(&host);
  arrows->setGeometry(0, 0, 12, 21);
  host.show();
  Save(*arrows, "CSpinArrows-idle");
  // The point (6, 2) is near the top of the 12 by 21 control, on the up arrow. The picture has to
  // be taken before the release, while the button is held.
  QTest::mousePress(arrows, Qt::LeftButton, {}, QPoint(6, 2));
  Save(*arrows, "CSpinArrows-up-pressed");
  // Released before the control is disabled, so that the press does not carry over into the last
  // picture.
  QTest::mouseRelease(arrows, Qt::LeftButton, {}, QPoint(6, 2));
  arrows->setEnabled(false);
  Save(*arrows, "CSpinArrows-disabled");

  // The ids 1071 and 1110 tie these items to the two numeric fields below, which find their edit
  // controls in dlg by id.
  static const DlgItem items[] = {{1071, DlgKind::Edit, "", 0, 0, 63, 12}, {1110, DlgKind::Edit, "", 0, 14, 63, 13}};
  static const DlgTemplate tmpl{9003, "", 70, 30, true, items};
  CDialog dlg(tmpl, nullptr);
  dlg.Create();
  CNumericField range(&dlg, 1071, RGB(255, 255, 0), RGB(0, 0, 0), "V");
  // Only this field applies its colours. The timer field is given colours too but never applies
  // them, and so shows the default look its picture is named for.
  range.ApplyCtlColor();
  range.ShowValue(0.51175);
  CNumericField timer(&dlg, 1110, RGB(128, 128, 128), RGB(255, 255, 255), "S");
  timer.ShowValue(5e-08);
  Save(*dlg.GetDlgItem(1071), "CNumericField-coloured");
  Save(*dlg.GetDlgItem(1110), "CNumericField-default-colours");
}

// Opens a panel through its object on the digitizer given, after `prepare`,
// and saves its picture.
void Panel(CPanel& panel, CDigitizer& digitizer, const char* name, const std::function<void()>& prepare = {},
           const std::function<void(CDialog&)>& operate = {}) {
  CScopedTheDigitizer use(&digitizer);
  // Values are prepared before the dialog opens, so the panel opens on them; operate needs the
  // open dialog and runs after. Either may be empty, and calling an empty std::function would
  // throw.
  if (prepare) prepare();
  panel.OpenDialog();
  CDialog* dialog = panel.GetDialog();
  if (!dialog) {
    std::fprintf(stderr, "sfp_gallery: %s did not open\n", name);
    ++g_failed;
    return;
  }
  if (operate) operate(*dialog);
  Save(*dialog, name);
  // Deleted after the picture because pan1, vins and stat are each passed in again and need a new
  // dialog for the next one.
  delete dialog;
}

void Panels() {
  CSfpApp app("");
  CTestHost host;
  CScopedRecordingDesktop desktop;
  CPanelDigitizer scripted;
  CNonLiveDigitizer nonlive;
  {
    // The fixed panel opens on the non-live digitizer; the inner block ends that choice before
    // Panel makes its own.
    CScopedTheDigitizer use(&nonlive);
    host.OpenFixedPanel();
  }

  CPan1Obj pan1;
  host.indicator = QColor(64, 64, 64);
  Panel(pan1, nonlive, "main_panel_nonlive");
  Panel(pan1, scripted, "main_panel_live_channel2", [&] {
    host.indicator = QColor(0, 255, 0);
    scripted.CurrentChannel = 2;
    scripted.Function[1] = 1;
    scripted.Range[1] = 10.235;
    scripted.BatteryState = 1;
    scripted.ArmCount = 4;
    scripted.TriggerPoints = 4096;
    scripted.TriggerTimer[0] = 1e-06;
  });
  // scripted is shared by the pictures that follow, so the channel chosen for the last one is put
  // back. The other values set there are not reset.
  scripted.CurrentChannel = 1;

  CFuncObj func;
  Panel(func, scripted, "configure_panel", [&] {
    // Channel 1 differential (port 3 yellow), channel 2 single ended (port 2 cyan).
    scripted.Function[0] = 1;
    scripted.Range[0] = 10.235;
    scripted.Range[1] = 0.2047;
    scripted.InputState[1] = 0;
    scripted.Filter[2] = 1;
    scripted.Impedance[1] = 1;
  });

  CTrigObj trig;
  Panel(trig, scripted, "trigger_panel", [&] {
    scripted.TriggerPoints = 4096;
    scripted.PreArmPoints = 100;
    scripted.TriggerSource = 8;
    scripted.RefOscSource = 3;
    scripted.RefOscFrequency = 10e6;
    scripted.TriggerTimer[0] = 1e-06;
    scripted.TriggerTimer[1] = 2e-07;
  });

  CArmObj arm;
  Panel(arm, nonlive, "arm_panel");
  COutpObj outp;
  Panel(outp, nonlive, "output_panel");

  CVinsObj vins;
  Panel(vins, nonlive, "vinstrument_panel");
  Panel(vins, nonlive, "vinstrument_panel_generate", [&] {
    nonlive.VmeMode = 1;
    nonlive.VmeFeed = 2;
    nonlive.LbusMode = 2;
  });
  // ModelB stays 0 on the shared object, so a picture that needs a model B has to come before this
  // one.
  Panel(vins, nonlive, "vinstrument_panel_not_model_b", [&] { nonlive.ModelB = 0; });

  CStatObj stat;
  // Passed as operate: the click comes after the panel has opened and before its picture is taken.
  const auto readError = [](CDialog& d) { QTest::mouseClick(d.GetDlgItem(IDC_STAT_READ_ERROR), Qt::LeftButton); };
  Panel(stat, nonlive, "status_panel", {}, readError);
  Panel(stat, scripted, "status_panel_queued_error",
        [&] { scripted.errors.push_back({-113, "Undefined header"}); }, readError);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the QApplication is constructed, so it must be set before. A
  // platform already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  // Checked after QApplication, which removes the options Qt itself understands from argc and
  // argv; what is left must be the program name and the directory.
  if (argc != 2) {
    std::fprintf(stderr, "usage: sfp_gallery DIRECTORY\n");
    return 2;
  }
  g_dir = QDir(QString::fromLocal8Bit(argv[1]));
  // mkpath also creates missing parents and succeeds if the directory is already there.
  if (!g_dir.mkpath(".")) {
    std::fprintf(stderr, "sfp_gallery: cannot make %s\n", argv[1]);
    return 1;
  }
  // Set before the first control is built, so that all the pictures use the program's font.
  QApplication::setFont(DialogFont());
  QApplication::setWindowIcon(QIcon(":/icons/ztq3071.png"));
  Controls();
  Panels();
  CAboutDlg about(nullptr);
  about.Create();
  Save(about, "about_box");
  return g_failed == 0 ? 0 : 1;
}
