// CNumericField: the object a panel keeps for each numeric edit control. It
// is not a window: it reaches its edit control through the dialog and the
// control ID. It writes values with an engineering prefix and a unit, reads
// typed text back (prefix letters included) and gives the edit its colours.
#pragma once

#include <string>

#include "platform/colorref.h"
#include "platform/gdi.h"

class CDialog;
class QLineEdit;
class QWidget;

// Colour kinds of a control-colour request (Win32 CTLCOLOR_*).
enum : int { CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_STATIC = 6 };

class CNumericField {
 public:
  CNumericField(CDialog* parent, int controlId, COLORREF background, COLORREF textColor, const std::string& unit);
  ~CNumericField();
  CNumericField(const CNumericField&) = delete;
  CNumericField& operator=(const CNumericField&) = delete;

  // v printed with "%g", a blank and the unit, unscaled (dialog initialisation).
  void SetValue(double v);
  // v with an engineering prefix and the unit (every refresh, step, read-back).
  void ShowValue(double v);
  // The value the control's text denotes; 0.0 for text that is no number.
  double ReadValue();

  // The control-colour request for one control: for this field's control,
  // kinds CTLCOLOR_EDIT and CTLCOLOR_STATIC set dc's text and background
  // colours and give the background brush, CTLCOLOR_MSGBOX gives the brush
  // alone; anything else, or another control, gives null (default colours).
  const CBrush* CtlColor(CDC* dc, QWidget* control, int kind);

  // The Qt form of a panel's control-colour handler for this field: the edit
  // shows the colours CtlColor gives it from now on (also after SetColors).
  // A field whose panel does not call this keeps the default edit colours.
  void ApplyCtlColor();
  // New colours; the brush is replaced by one of the new background colour.
  void SetColors(COLORREF background, COLORREF textColor);

  int ControlId() const { return m_controlId; }
  const std::string& Unit() const { return m_unit; }
  COLORREF BackgroundColor() const { return m_background; }
  COLORREF TextColor() const { return m_textColor; }
  QLineEdit* Edit() const;

 private:
  CDialog* m_pParent;
  int m_controlId;
  std::string m_unit;
  COLORREF m_background;
  COLORREF m_textColor;
  CBrush m_brush;
  std::string m_text;
  bool m_colorsApplied = false;
};
