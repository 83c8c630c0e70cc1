// CDialog: a dialog built from a template table, as the class library's dialog
// was. Child panels are modeless children of the main window; other dialogs are
// modal popups. Handlers are connected by control ID and run through
// DispatchHandler, so an instrument-failure exception never reaches Qt.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <functional>
#include <map>
#include <string>

#include "platform/dialog_template.h"

class CDialog : public QDialog {
  Q_OBJECT

 public:
  CDialog(const DlgTemplate& tmpl, QWidget* parent);
  ~CDialog() override;

  // Modeless child: builds the items, runs OnInitDialog, shows the dialog.
  bool Create();
  // Modal: builds the items, runs OnInitDialog, runs the dialog; IDOK or IDCANCEL.
  int DoModal();
  // Ends the dialog: a modal one returns the result, a modeless one is hidden.
  void EndDialog(int result);

  const DlgTemplate& Template() const { return m_template; }
  QWidget* GetDlgItem(int id) const;
  template <typename T>
  T* GetItem(int id) const {
    return qobject_cast<T*>(GetDlgItem(id));
  }
  // Pixel rectangle of a template item.
  QRect ItemRect(int id) const;
  const DlgItem* FindItem(int id) const;
  std::string GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  void EnableItem(int id, bool enable);

  // Puts a control object in the place of a template item: it takes the item's
  // rectangle, ID and tab position; the plain item is deleted. The dialog owns it.
  QWidget* Attach(int id, QWidget* control);
  template <typename T>
  T* AttachControl(int id, T* control) {
    Attach(id, control);
    return control;
  }

  // Handler wiring by control ID (BN_CLICKED, CBN_SELCHANGE on a user's choice,
  // CBN_DROPDOWN, EN_SETFOCUS, EN_KILLFOCUS).
  void OnClicked(int id, std::function<void()> handler);
  void OnSelChange(int id, std::function<void()> handler);
  void OnDropDown(int id, std::function<void()> handler);
  void OnSetFocus(int id, std::function<void()> handler);
  void OnKillFocus(int id, std::function<void()> handler);

  // The control whose ID has the focus, or 0.
  int FocusedId() const;
  // Gives the focus to the control of this dialog that had it last, else to
  // its first tab stop. False when the dialog has nothing to focus.
  bool TakeFocus(Qt::FocusReason reason);

  // The client rectangle in Win32 terms (origin 0, 0).
  QRect ClientRect() const { return QRect(0, 0, width(), height()); }

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(1); }
  virtual void OnCancel() { EndDialog(2); }
  // Mouse on the dialog's own background.
  virtual void OnLButtonDown(QPoint) {}
  virtual void OnLButtonDblClk(unsigned /*keyFlags*/, QPoint) {}

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;
  // Tab and Shift+Tab cycle through this dialog's tab stops, as a dialog
  // manager does: they never leave a child dialog for its neighbour.
  bool focusNextPrevChild(bool next) override;

 public:
  // For controls that forward a double-click to their dialog (key flags MK_*).
  void ForwardDoubleClick(unsigned keyFlags, QPoint dialogPoint) { OnLButtonDblClk(keyFlags, dialogPoint); }

 private:
  void BuildItems();
  void ConnectStandardButtons();
  void RunHandler(const std::function<void()>& handler);

  const DlgTemplate& m_template;
  std::map<int, QWidget*> m_items;
  std::map<int, std::function<void()>> m_setFocus, m_killFocus;
  bool m_built = false;
};

// The program's dialog font, in place of MS Sans Serif 8: Liberation Sans at
// 10 pixels, whose letters are as wide as the fixed base units assume, so
// template texts fit their items. The application sets it at start-up.
QFont DialogFont();

// Mouse key flags (Win32 MK_ values) as a double-click reports them.
enum : unsigned { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8 };
