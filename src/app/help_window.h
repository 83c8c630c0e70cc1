// The help window: our help document, opened at its contents.
#pragma once

#include <QWidget>

class QTextBrowser;

class CHelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CHelpWindow(QWidget* owner);
  void ShowContents();
  QTextBrowser* Browser() const { return m_browser; }

 private:
  QTextBrowser* m_browser;
};
