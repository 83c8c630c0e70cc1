/*
 * Ties a number to an edit control in both directions and supplies that control's colours. Values
 * pass through the formatting and parsing helpers as text, while CtlColor decides the colours and
 * ApplyCtlColor carries its answer into a Qt palette. The control is looked up again on each use,
 * so no widget pointer is kept.
 */
#include "controls/numeric_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

#include "controls/value_format.h"
#include "platform/dialog.h"

CNumericField::CNumericField(CDialog* parent, int controlId, COLORREF background, COLORREF textColor,
                             const std::string& unit)
    : m_pParent(parent),
      m_controlId(controlId),
      m_unit(unit),
      m_background(background),
      m_textColor(textColor),
      m_brush(background) {}

CNumericField::~CNumericField() = default;

QLineEdit* CNumericField::Edit() const {
  // Null as well when the control with this ID is not a line edit.
  return m_pParent ? qobject_cast<QLineEdit*>(m_pParent->GetDlgItem(m_controlId)) : nullptr;
}

void CNumericField::SetValue(double v) {
  if (m_pParent) m_pParent->SetDlgItemText(m_controlId, FormatPlainValue(v, m_unit));
}

void CNumericField::ShowValue(double v) {
  if (m_pParent) m_pParent->SetDlgItemText(m_controlId, FormatEngineeringValue(v, m_unit));
}

double CNumericField::ReadValue() {
  m_text = m_pParent ? m_pParent->GetDlgItemText(m_controlId) : std::string();
  return ParseValue(m_text, DesktopDecimalSeparator());
}

const CBrush* CNumericField::CtlColor(CDC* dc, QWidget* control, int kind) {
  // The object name holds the control ID in decimal: field 1110 answers only for a control named
  // "1110".
  if (!control || control->objectName() != QString::number(m_controlId)) return nullptr;
  switch (kind) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_STATIC:
      if (dc) {
        dc->SetTextColor(m_textColor);
        dc->SetBkColor(m_background);
      }
      return &m_brush;
    case CTLCOLOR_MSGBOX:
      return &m_brush;
    default:
      return nullptr;
  }
}

void CNumericField::ApplyCtlColor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  // From here on SetColors reapplies the palette; without an edit the flag stays as it was.
  m_colorsApplied = true;
  // The one-pixel image only gives the CDC something to draw on; the context is needed to collect
  // the text colour.
  QImage scratch(1, 1, QImage::Format_RGB32);
  CDC dc(&scratch);
  const int kind = edit->isReadOnly() || !edit->isEnabled() ? CTLCOLOR_STATIC : CTLCOLOR_EDIT;
  const CBrush* brush = CtlColor(&dc, edit, kind);
  // Starting from the parent's palette, not the edit's own, keeps colours of an earlier call from
  // lingering.
  QPalette pal = edit->parentWidget() ? edit->parentWidget()->palette() : QApplication::palette();
  if (brush) {
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(g, QPalette::Base, ToQColor(brush->color));
      pal.setColor(g, QPalette::Window, ToQColor(brush->color));
      pal.setColor(g, QPalette::Text, ToQColor(dc.GetTextColor()));
    }
  }
  edit->setPalette(pal);
}

void CNumericField::SetColors(COLORREF background, COLORREF textColor) {
  m_background = background;
  m_textColor = textColor;
  // CtlColor returns this brush, not m_background, so both must change together.
  m_brush = CBrush(background);
  if (m_colorsApplied) ApplyCtlColor();
}
