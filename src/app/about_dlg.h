// The About box: a plain modal dialog on template 100.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(QWidget* parent);
};
