// The panel framework around a panel under test, as the application sets it
// up: a host whose main window is a plain widget, the real fixed panel object
// (it opens the real fixed panel), and a scripted digitizer with the cache
// initialised. The panel objects of the application open their real dialogs,
// so a test uses them as they are.
#pragma once

#include <QRect>
#include <QSize>
#include <QTest>
#include <QWidget>

#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "support/scripted_digitizer.h"

// The main window as the panel framework sees it: a plain widget parents the
// panels, and a window rectangle that the panels set (PlacePanel widens it)
// with a count of the settings. The host owns the panel objects in its list.
class CTestHost : public CPanelHost {
 public:
  CTestHost() {
    window.resize(1000, 600);
    SetPanelHost(this);
  }
  ~CTestHost() override {
    for (CPanel* panel : m_panels) delete panel;
    SetPanelHost(nullptr);
  }
  QWidget* MainWindow() override { return &window; }
  QRect MainWindowRect() override { return rect; }
  void SetMainWindowRect(const QRect& r) override {
    rect = r;
    ++resizes;
  }
  QSize MainWindowClientSize() override { return window.size(); }
  void CheckPanelCommand(int) override {}
  void RunSyncCommand() override {}
  QColor IndicatorColor() const override { return indicator; }

  // Appends a panel object to the panel list; the host deletes it.
  template <typename Panel>
  Panel* Adopt(Panel* panel) {
    m_panels.push_back(panel);
    return panel;
  }
  // Opens the fixed panel, first in the panel list, as the application does at start.
  CFxdObj* OpenFixedPanel() {
    CFxdObj* fixed = Adopt(new CFxdObj());
    fixed->OpenDialog();
    m_pFixedPanel = fixed;
    return fixed;
  }
  // Shows the main window; true once it is the active window.
  bool ShowActive() {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  }

  QWidget window;
  QColor indicator{64, 64, 64};  // the Main panel's "Active" lamp, as the application would set it
  QRect rect{100, 100, 640, 404};
  int resizes = 0;
};

// The scripted digitizer with the cache initialised, as a session starts.
class CPanelDigitizer : public CScriptedDigitizer {
 public:
  CPanelDigitizer() { InitCache(); }
};
