// Panel objects: every panel is a small long-lived object, named, that opens,
// refreshes and closes its dialog and receives timer 1's tick.
#pragma once

#include <QPointer>

#include "platform/dialog.h"
#include <string>



class CSFPObject {
 public:
  explicit CSFPObject(std::string name) : m_name(std::move(name)) {}
  virtual ~CSFPObject() = default;
  const std::string& GetName() const { return m_name; }

 private:
  std::string m_name;
};

class CPanel : public CSFPObject {
 public:
  CPanel(std::string name, int fixed) : CSFPObject(std::move(name)), m_bFixed(fixed) {}
  // Never touches the dialog: dialogs delete themselves with their window.
  ~CPanel() override = default;

  // Brings the open dialog's controls up to date with the digitizer's cache.
  virtual void RefreshDialog() {}
  // Creates the panel's dialog as a modeless child of the main window.
  virtual void OpenDialog() {}
  // Destroys the dialog's window and forgets the dialog.
  void CloseDialog();
  // Called on every tick of timer 1.
  virtual void TimerTick() {}

  CDialog* GetDialog() const { return m_pDialog.data(); }
  int IsFixed() const { return m_bFixed; }

 protected:
  // Becomes null by itself when the dialog is destroyed with the main window.
  QPointer<CDialog> m_pDialog;
  int m_bFixed;
};
