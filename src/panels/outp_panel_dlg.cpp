/*
 * Binds the feed lists and Off/On buttons of two ECL lines, the external output and eight TTL
 * lines to the digitizer's getters and setters. OnInitDialog attaches the drawn controls,
 * registers each list and button with m_settings, and then shows them all from the cache. From
 * then on m_settings runs the callbacks registered here, and the panel itself only forwards double
 * clicks and paints its background. Every change of a feed or state also invalidates the data on
 * display.
 */
#include "panels/outp_panel_dlg.h"

#include <QPaintEvent>
#include <QPainter>

#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "platform/gdi.h"
#include "resources/strings.h"

namespace {

using Outcome = CSettingControls::Outcome;

// An Off/On button on the system button face.
CSfpButton* NewStateButton() { return new CSfpButton(IDS_OFF, IDS_ON, GetPanelColor(7)); }

}  // namespace

COutpPanelDlg::COutpPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate120, parent, panel, Keys::CancelOnly) {}

COutpPanelDlg::~COutpPanelDlg() = default;

bool COutpPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pTitle = AttachControl(IDC_OUTP_TITLE, NewReadout(GetPanelColor(8), GetPanelColor(1)));
  m_pTitle->SetText(LoadString(IDS_OUTPUT_PANEL));
  m_pFrame = AttachControl(IDC_OUTP_FRAME, NewRaisedReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pEclGroup = AttachControl(IDC_OUTP_ECL_GROUP, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pExtGroup = AttachControl(IDC_OUTP_EXT_GROUP, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pTtlGroup = AttachControl(IDC_OUTP_TTL_GROUP, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pEclState[0] = AttachControl(IDC_OUTP_ECL0_STATE, NewStateButton());
  m_pEclState[1] = AttachControl(IDC_OUTP_ECL1_STATE, NewStateButton());
  m_pExtState = AttachControl(IDC_OUTP_EXT_STATE, NewStateButton());
  for (int line = 0; line < 8; ++line) m_pTtlState[line] = AttachControl(IDC_OUTP_TTL0_STATE + line, NewStateButton());

  // Both registrations come before Refresh, which shows only what m_settings has been told about.
  AddFeedLists();
  AddStateButtons();
  Refresh();
  return true;
}

void COutpPanelDlg::AddFeedLists() {
  // Every feed sent, accepted or not, leaves the data on display stale.
  const auto stale = [](Outcome) { InvalidateData(); };

  for (int16_t line = 0; line < 2; ++line) {
    CSettingControls::List ecl;
    ecl.id = line == 0 ? IDC_OUTP_ECL0_FEED : IDC_OUTP_ECL1_FEED;
    // The line is captured by value because the callback runs after the loop variable is gone.
    ecl.get = [line](int16_t query) { return Digitizer().GetEclFeed(line, query); };
    ecl.set = [line](int16_t feed) { Digitizer().SetEclFeed(line, feed); };
    ecl.afterSet = stale;
    m_settings.AddList(ecl);
  }

  CSettingControls::List ext;
  ext.id = IDC_OUTP_EXT_FEED;
  ext.get = [](int16_t query) { return Digitizer().GetExtFeed(query); };
  ext.set = [](int16_t feed) { Digitizer().SetExtFeed(feed); };
  ext.afterSet = stale;
  m_settings.AddList(ext);

  CSettingControls::List ttl;
  ttl.id = IDC_OUTP_TTL_FEED;
  // No line number is passed: one feed serves all eight TTL lines, while each ECL line has its
  // own.
  ttl.get = [](int16_t query) { return Digitizer().GetTtlFeed(query); };
  ttl.set = [](int16_t feed) { Digitizer().SetTtlFeed(feed); };
  ttl.afterSet = stale;
  m_settings.AddList(ttl);
}

void COutpPanelDlg::AddStateButtons() {
  // Declared in the order a double click tests them: ECL 0, ECL 1, external, TTL 0 to 7.
  // The data on display go stale before the state is sent.
  for (int16_t line = 0; line < 2; ++line) {
    CSettingControls::Toggle ecl;
    ecl.id = line == 0 ? IDC_OUTP_ECL0_STATE : IDC_OUTP_ECL1_STATE;
    ecl.get = [line](int16_t query) { return Digitizer().GetEclOutputState(line, query); };
    ecl.set = [line](int16_t state) { Digitizer().SetEclOutputState(line, state); };
    // Since this runs ahead of the setter, a state that is then refused has already invalidated
    // the data.
    ecl.beforeSet = [] { InvalidateData(); };
    m_settings.AddToggle(ecl);
  }

  CSettingControls::Toggle ext;
  ext.id = IDC_OUTP_EXT_STATE;
  ext.get = [](int16_t query) { return Digitizer().GetExtOutputState(query); };
  ext.set = [](int16_t state) { Digitizer().SetExtOutputState(state); };
  ext.beforeSet = [] { InvalidateData(); };
  m_settings.AddToggle(ext);

  for (int16_t line = 0; line < 8; ++line) {
    CSettingControls::Toggle ttl;
    ttl.id = IDC_OUTP_TTL0_STATE + line;
    ttl.get = [line](int16_t query) { return Digitizer().GetTtlOutputState(line, query); };
    ttl.set = [line](int16_t state) { Digitizer().SetTtlOutputState(line, state); };
    ttl.beforeSet = [] { InvalidateData(); };
    m_settings.AddToggle(ttl);
  }
}

// Covers the four lists and eleven buttons registered above, so a new control needs only its
// registration to be refreshed.
void COutpPanelDlg::Refresh() { m_settings.ShowAllCached(); }

// The result is dropped because this panel has no other control to try.
void COutpPanelDlg::OnLButtonDblClk(unsigned, QPoint point) { m_settings.OnDoubleClick(point); }

void COutpPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(GetPanelColor(4)));
}
