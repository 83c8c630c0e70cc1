/*
 * Keeps the single host pointer through which panels are found by name, switched and laid out in
 * the main window. Until a host is set, lookups return null and showing or placing a panel does
 * nothing.
 */
#include "panels/framework/panel_host.h"

#include "platform/dialog.h"
#include "resources/strings.h"

namespace {
CPanelHost* g_host = nullptr;
}

CPanelHost* PanelHost() { return g_host; }
void SetPanelHost(CPanelHost* host) { g_host = host; }

CPanel* FindPanel(const std::string& name) {
  if (!g_host) return nullptr;
  for (CPanel* panel : g_host->m_panels)
    if (panel->GetName() == name) return panel;
  return nullptr;
}

void ShowPanel(const std::string& name, int command) {
  CPanel* p = FindPanel(name);
  if (!p || !g_host) return;
  // Only the open panel of the same kind is closed, so changing a switchable panel leaves the
  // fixed one in place.
  if (!p->IsFixed() && g_host->m_pCurrentPanel) g_host->m_pCurrentPanel->CloseDialog();
  if (p->IsFixed() && g_host->m_pFixedPanel) g_host->m_pFixedPanel->CloseDialog();
  p->OpenDialog();
  g_host->CheckPanelCommand(command);
}

void PlacePanel(CDialog* dialog) {
  if (!g_host || !dialog) return;
  CPanel* fixed = FindPanel(LoadString(IDS_FIXED_PANEL));
  // The fixed panel should be open by now, since its size gives the new panel its x position and
  // height.
  const QRect F = (fixed && fixed->GetDialog()) ? fixed->GetDialog()->geometry() : QRect();
  const QRect D = dialog->ClientRect();

  // The first placement stores its position, so later panels reuse it and the window is not
  // widened again.
  if (g_host->m_panelPos.x >= 0) {
    dialog->setGeometry(g_host->m_panelPos.x, g_host->m_panelPos.y, D.width(), F.height());
    return;
  }
  // Widen the main window by the same half of (D width + 2) on each side.
  QRect M = g_host->MainWindowRect();
  // For a window at x 300, 400 wide, and a panel 298 wide, each side moves by 150: right 850, left
  // 150, width 700.
  const int right = M.x() + M.width() + (D.width() + 2) / 2;
  const int left = M.x() + (-D.width() - 2) / 2;
  g_host->SetMainWindowRect(QRect(left, M.y(), right - left, M.height()));
  g_host->m_panelPos.x = F.width() + 2;
  g_host->m_panelPos.y = 0;
  dialog->setGeometry(F.width() + 2, 0, D.width(), F.height());
}
