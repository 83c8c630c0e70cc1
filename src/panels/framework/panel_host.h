// What the panel framework needs of the application: the panel list, the
// current and fixed panel, the placement of switchable panels, the main window
// and its Panels menu. The application object is the one host.
#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <vector>

#include "panels/framework/panel.h"

class QWidget;

class CPanelHost {
 public:
  virtual ~CPanelHost() = default;

  std::vector<CPanel*> m_panels;      // owned, in creation order
  CPanel* m_pCurrentPanel = nullptr;  // the switchable panel whose dialog is shown
  CPanel* m_pFixedPanel = nullptr;
  struct {
    int x = -1;  // -1: no switchable panel placed yet
    int y = 0;
  } m_panelPos;

  // The main window: parent of every panel dialog.
  virtual QWidget* MainWindow() = 0;
  // The main window's window rectangle (frame included) and a setter for it.
  virtual QRect MainWindowRect() = 0;
  virtual void SetMainWindowRect(const QRect& rect) = 0;
  // Size of the main window's client area (below the menu, inside the borders).
  virtual QSize MainWindowClientSize() = 0;
  // Clears the check marks of the seven Panels items and checks one.
  virtual void CheckPanelCommand(int command) = 0;
  // The Sync command of the main window.
  virtual void RunSyncCommand() = 0;
  // The Main panel's "Active" indicator colour and the dark brush of its list;
  // without an application: the non-live grey and no brush.
  virtual QColor IndicatorColor() const { return QColor(64, 64, 64); }
  virtual const QBrush* DarkBrush() const { return nullptr; }
};

// The application's host; set once at start-up (and by tests).
CPanelHost* PanelHost();
void SetPanelHost(CPanelHost* host);

// First panel object whose name equals the name exactly, or null.
CPanel* FindPanel(const std::string& name);
// Replaces the shown switchable panel with the named one (a Panels command).
void ShowPanel(const std::string& name, int command);
// Moves and sizes a newly created switchable panel dialog beside the fixed
// panel; the first one of the run widens the main window once, symmetrically.
void PlacePanel(CDialog* dialog);
