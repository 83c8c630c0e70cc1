/*
 * Hands template 100 to the base dialog and adds nothing further.
 */
#include "app/about_dlg.h"

#include "resources/templates/100_about.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(kTemplate100, parent) {}
