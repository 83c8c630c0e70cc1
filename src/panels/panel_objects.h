// The eight panel objects, in the order of the application's panel list.
#pragma once

#include "panels/framework/panel.h"

class CFxdObj : public CPanel {
 public:
  CFxdObj();
  void OpenDialog() override;
  void RefreshDialog() override;
  void TimerTick() override;
  // Automatic update on or off (the System menu's Auto Update).
  void SetAutoUpdate(int on);
  // The open dialog, or null.
  class CFixedPanelDlg* Dialog() const;
};

// The seven switchable panels: each opens its dialog beside the fixed panel and
// becomes the current panel.
class CSwitchablePanel : public CPanel {
 public:
  using CPanel::CPanel;
  void RefreshDialog() override;

 protected:
  // Makes the dialog current once it is created.
  void Opened(class CPanelDialog* dialog);
};

class CPan1Obj : public CSwitchablePanel {
 public:
  CPan1Obj();
  void OpenDialog() override;
};
class CTrigObj : public CSwitchablePanel {
 public:
  CTrigObj();
  void OpenDialog() override;
};
class CArmObj : public CSwitchablePanel {
 public:
  CArmObj();
  void OpenDialog() override;
};
class COutpObj : public CSwitchablePanel {
 public:
  COutpObj();
  void OpenDialog() override;
};
class CFuncObj : public CSwitchablePanel {
 public:
  CFuncObj();
  void OpenDialog() override;
};
class CVinsObj : public CSwitchablePanel {
 public:
  CVinsObj();
  void OpenDialog() override;
};
class CStatObj : public CSwitchablePanel {
 public:
  CStatObj();
  void OpenDialog() override;
};
