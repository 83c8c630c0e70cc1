/*
 * Shows the built-in help page in its own top-level window, whose browser is created once and sent
 * back to the contents on each ShowContents.
 */
#include "app/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

CHelpWindow::CHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle("ZT Q3071 Soft Front Panel Help");
  m_browser = new QTextBrowser(this);
  m_browser->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  resize(640, 560);
}

void CHelpWindow::ShowContents() {
  m_browser->setSource(QUrl("qrc:/help/ztq3071.html#contents"));
  m_browser->scrollToAnchor("contents");
  show();
  // Brings forward a window already open behind others.
  raise();
  activateWindow();
}
