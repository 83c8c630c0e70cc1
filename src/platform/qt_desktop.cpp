#include "platform/qt_desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

CQtDesktop::CQtDesktop(QTimer* timer1) : m_timer1(timer1) {
  m_clock.start();
  qApp->installEventFilter(this);
}

CQtDesktop::~CQtDesktop() {
  // qApp is null once the application object is gone.
  if (qApp) qApp->removeEventFilter(this);
  while (m_waitDepth > 0) EndWaitCursor();
}

std::function<int(const std::string&, const std::string&, unsigned)> CQtDesktop::s_boxHook;

int CQtDesktop::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  if (s_boxHook) return s_boxHook(text, caption, type);
  return ShowMessageBox(text, caption, type);
}

namespace {
// The window the boxes of one report return the focus to. Between two boxes
// no window is active (the first box is gone, the window system has not yet
// given the window back), so the second box must not forget it.
QPointer<QWidget> g_boxOwner;
}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  QWidget* active = QApplication::activeWindow();
  if (active && !qobject_cast<QMessageBox*>(active)) g_boxOwner = active;
  QWidget* owner = active ? active : g_boxOwner.data();
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, owner);
  // The texts come from the instrument (error messages, self-test reports):
  // never read as markup, however they look.
  box.setTextFormat(Qt::PlainText);
  switch (type & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
  }
  // The operator must see the normal cursor on a box shown inside a busy handler.
  bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  int answer = box.exec();
  if (waiting) QApplication::restoreOverrideCursor();
  // The box took the focus; its owner gets it back, as a desktop's window
  // manager gives it (the offscreen platform leaves no window active).
  if (owner && owner->isVisible()) owner->window()->activateWindow();
  switch (answer) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

void CQtDesktop::MessageBeep(unsigned) { QApplication::beep(); }

void CQtDesktop::BeginWaitCursor() {
  ++m_waitDepth;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtDesktop::EndWaitCursor() {
  // An unmatched call stops here, so it cannot pop an override cursor set elsewhere.
  if (m_waitDepth == 0) return;
  --m_waitDepth;
  QApplication::restoreOverrideCursor();
}

bool CQtDesktop::IsKeyDown(int vk) {
  Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  switch (vk) {
    case VK_SHIFT:
      return mods & Qt::ShiftModifier;
    case VK_CONTROL:
      return mods & Qt::ControlModifier;
    case VK_MENU:
      return mods & Qt::AltModifier;
    default:
      // Only the keys eventFilter maps can be found here; any other code reads as up.
      return m_keysDown.count(vk) != 0;
  }
}

void CQtDesktop::SetTimer1(unsigned periodMs) {
  if (m_timer1) m_timer1->start(static_cast<int>(periodMs));
}

void CQtDesktop::KillTimer1() {
  if (m_timer1) m_timer1->stop();
}

int64_t CQtDesktop::Milliseconds() { return m_clock.elapsed(); }

void CQtDesktop::ProcessEvents() { QApplication::processEvents(); }

void CQtDesktop::StopAutoUpdate() {
  if (stopAutoUpdate) stopAutoUpdate();
}

bool CQtDesktop::AutoUpdateOn() { return autoUpdateOn ? autoUpdateOn() : false; }

bool CQtDesktop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(event);
    int vk = 0;
    switch (k->key()) {
      case Qt::Key_Tab:
      // Qt reports Shift+Tab as Backtab, so both count as the one key.
      case Qt::Key_Backtab:
        vk = VK_TAB;
        break;
      case Qt::Key_Space:
        vk = VK_SPACE;
        break;
      case Qt::Key_Delete:
        vk = VK_DELETE;
        break;
      case Qt::Key_End:
        vk = VK_END;
        break;
      case Qt::Key_Insert:
        vk = VK_INSERT;
        break;
      default:
        break;
    }
    // A held key can send repeated press and release events; taking those would make it flicker
    // between down and up.
    if (vk && !k->isAutoRepeat()) {
      if (event->type() == QEvent::KeyPress) m_keysDown.insert(vk);
      else m_keysDown.erase(vk);
    }
  } else if (event->type() == QEvent::ApplicationDeactivate) {
    m_keysDown.clear();  // a release seen by another window never reaches us
  }
  // Key events are only observed here and still go on to their receiver.
  return QObject::eventFilter(watched, event);
}
