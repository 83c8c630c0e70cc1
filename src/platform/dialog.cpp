#include "platform/dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "platform/user_exception.h"

namespace {

// Creates the widget for one item without placing it; BuildItems sets geometry, state and focus.
// Scroll bars and bitmaps become plain widgets that hold the place for an attached control.
QWidget* MakeWidget(const DlgItem& item, QWidget* parent) {
  const QString text = QString::fromLatin1(item.text ? item.text : "");
  switch (item.kind) {
    case DlgKind::PushButton:
    case DlgKind::DefPushButton:
    case DlgKind::OwnerDraw: {
      auto* b = new QPushButton(text, parent);
      // Enter is handled in keyPressEvent, so no button may become Qt's default and take the key
      // itself.
      b->setAutoDefault(false);
      b->setDefault(false);
      return b;
    }
    case DlgKind::CheckBox:
      return new QCheckBox(text, parent);
    case DlgKind::Edit: {
      auto* e = new QLineEdit(text, parent);
      e->setReadOnly(item.style & DS_READONLY);
      return e;
    }
    case DlgKind::ComboDropList:
    case DlgKind::ComboDropDown: {
      auto* c = new QComboBox(parent);
      c->setEditable(item.kind == DlgKind::ComboDropDown);
      if (!text.isEmpty()) c->addItems(text.split('\n'));
      // Qt selects the first entry when an empty box is filled. Resetting to -1 leaves nothing
      // chosen until a setting is shown.
      c->setCurrentIndex(-1);
      return c;
    }
    case DlgKind::ListBox:
      return new QListWidget(parent);
    case DlgKind::StaticLeft:
    case DlgKind::StaticCenter:
    case DlgKind::StaticRight: {
      auto* l = new QLabel(text, parent);
      l->setAlignment((item.kind == DlgKind::StaticLeft     ? Qt::AlignLeft
                       : item.kind == DlgKind::StaticCenter ? Qt::AlignHCenter
                                                            : Qt::AlignRight) |
                      Qt::AlignTop);
      return l;
    }
    case DlgKind::GroupBox:
      return new QGroupBox(text, parent);
    case DlgKind::Frame: {
      auto* f = new QLabel(parent);
      f->setFrameStyle(QFrame::Box | QFrame::Plain);
      return f;
    }
    case DlgKind::Icon: {
      auto* l = new QLabel(parent);
      QIcon icon = QApplication::windowIcon();
      if (!icon.isNull()) l->setPixmap(icon.pixmap(32, 32));
      return l;
    }
    case DlgKind::ScrollBarV:
    case DlgKind::Bitmap:
      return new QWidget(parent);
  }
  return new QWidget(parent);
}

// A context menu, a list's drop-down or any other popup, and the menu bar
// when a tap of Alt hands it the keyboard, only borrow the keyboard: the
// control keeps the focus, so its set-focus and kill-focus handlers stay out
// of it. Qt reports both as a focus change with their own reasons.
bool BorrowsTheKeyboard(Qt::FocusReason reason) {
  return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
}

// A modal box the program raises (a message box, a modal dialog) only lends
// the focus: when it closes, the control that had the focus gets it back. So
// the loss to the box and the return when the window is active again run no
// focus handler, and a failure reported from inside a handler leaves the
// control as that handler left it. Leaving for a window that is not modal
// (another program, another of our windows) still counts.
bool LentToAModalBox(QObject* watched, QEvent* event) {
  static QPointer<QObject> lent;  // the control whose focus a modal box holds
  if (static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
    lent = nullptr;
    return false;
  }
  if (event->type() == QEvent::FocusOut) {
    QWidget* box = QApplication::activeModalWidget();
    auto* control = qobject_cast<QWidget*>(watched);
    lent = box && control && box != control->window() ? watched : nullptr;
    return lent != nullptr;
  }
  const bool back = lent == watched;
  lent = nullptr;
  return back;
}

// Only items with a tab stop are in the Tab order. A control without one is
// still focused by a click, except a scroll bar, which then takes no focus at all.
void ApplyTabStop(QWidget* w, const DlgItem& item) {
  if (item.style & DS_TABSTOP) return;
  const bool clickable = item.kind != DlgKind::ScrollBarV && (w->focusPolicy() & Qt::ClickFocus);
  // A line edit's strong focus includes the click bit, so it is reduced to click focus; a label
  // has no such bit and gets none.
  w->setFocusPolicy(clickable ? Qt::ClickFocus : Qt::NoFocus);
}

QRect PixelRect(const DlgItem& item) {
  return QRect(DluToPixelsX(item.x), DluToPixelsY(item.y), DluToPixelsX(item.cx), DluToPixelsY(item.cy));
}

}  // namespace

QFont DialogFont() {
  QFont font("Liberation Sans");
  // Pixels rather than points, so the size does not follow the display's resolution setting.
  font.setPixelSize(10);
  return font;
}

// Only a reference to the template is kept, so the table must outlive the dialog.
CDialog::CDialog(const DlgTemplate& tmpl, QWidget* parent) : QDialog(parent), m_template(tmpl) {
  if (tmpl.child) {
    // A QDialog is a window of its own by default; this flag embeds it in its parent.
    setWindowFlags(Qt::Widget);
  } else {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(tmpl.caption ? tmpl.caption : ""));
  }
  // Child panels are moved and sized by their placement; popups keep their size.
  if (tmpl.child) resize(DluToPixelsX(tmpl.cx), DluToPixelsY(tmpl.cy));
  else setFixedSize(DluToPixelsX(tmpl.cx), DluToPixelsY(tmpl.cy));
  setAutoFillBackground(true);
}

CDialog::~CDialog() = default;

void CDialog::BuildItems() {
  // Attach also calls this, so the guard prevents a second set of widgets.
  if (m_built) return;
  m_built = true;
  for (const DlgItem& item : m_template.items) {
    QWidget* w = MakeWidget(item, this);
    w->setGeometry(PixelRect(item));
    // A drop-down list's template height includes its dropped list; closed,
    // the box is one line high.
    if (auto* combo = qobject_cast<QComboBox*>(w))
      combo->resize(combo->width(), std::min(combo->height(), combo->sizeHint().height()));
    if (item.style & DS_DISABLED) w->setEnabled(false);
    if (item.style & DS_HIDDEN) w->hide();
    ApplyTabStop(w, item);
    // Items with ID -1 are shown but cannot be looked up. Other IDs must be unique: for a
    // duplicate, m_items would keep the later widget while FindItem returns the first item.
    if (item.id != -1) {
      w->setObjectName(QString::number(item.id));
      m_items[item.id] = w;
    }
    // Placed behind its siblings, so the box does not cover the controls inside it.
    if (item.kind == DlgKind::GroupBox) w->lower();
    // An icon control takes the icon's size, whatever the template gives it.
    if (auto* label = qobject_cast<QLabel*>(w); label && item.kind == DlgKind::Icon && !label->pixmap().isNull())
      label->resize(label->pixmap().deviceIndependentSize().toSize());
  }
}

void CDialog::ConnectStandardButtons() {
  // The standard OK and Cancel buttons (IDs 1 and 2) end in OnOK and OnCancel.
  OnClicked(1, [this] { OnOK(); });
  OnClicked(2, [this] { OnCancel(); });
}

// If an exception cuts OnInitDialog short, ok keeps its initial true. The dialog is shown whatever
// the result.
bool CDialog::Create() {
  BuildItems();
  ConnectStandardButtons();
  bool ok = true;
  DispatchHandler([&] { ok = OnInitDialog(); });
  show();
  return ok;
}

// The result of OnInitDialog is not used here; the return value is the one EndDialog passes to
// done().
int CDialog::DoModal() {
  BuildItems();
  ConnectStandardButtons();
  DispatchHandler([&] { OnInitDialog(); });
  return exec();
}

void CDialog::EndDialog(int result) {
  // done() ends the loop that exec() runs. A modeless child has no such loop, so it only stores
  // the result and hides.
  if (isModal() || !m_template.child) {
    done(result);
  } else {
    setResult(result);
    hide();
  }
}

QWidget* CDialog::GetDlgItem(int id) const {
  auto it = m_items.find(id);
  return it == m_items.end() ? nullptr : it->second;
}

const DlgItem* CDialog::FindItem(int id) const {
  for (const DlgItem& item : m_template.items)
    if (item.id == id) return &item;
  return nullptr;
}

// Gives the template's rectangle, which can differ from the widget's: a closed drop-down list is
// made lower than its item.
QRect CDialog::ItemRect(int id) const {
  const DlgItem* item = FindItem(id);
  return item ? PixelRect(*item) : QRect();
}

std::string CDialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  // Controls of other types keep their text as the window title, matching SetDlgItemText. An
  // unknown ID gives an empty string.
  if (w) return w->windowTitle().toStdString();
  return {};
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  QWidget* w = GetDlgItem(id);
  const QString t = QString::fromStdString(text);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(t);
    // Shows the start of a text too long for the field.
    e->setCursorPosition(0);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(t);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(t);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A fixed list ignores the text; its choice is changed by index instead.
    if (c->isEditable()) c->setEditText(t);
  } else if (w) {
    w->setWindowTitle(t);
    // A child widget's title is not drawn by Qt, so the control is asked to repaint itself.
    w->update();
  }
}

void CDialog::EnableItem(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

// The control must be a new object, because the widget it replaces is deleted. Connections and
// event filters on the old widget go with it, so handlers for this ID have to be wired after
// attaching.
QWidget* CDialog::Attach(int id, QWidget* control) {
  BuildItems();
  QWidget* old = GetDlgItem(id);
  const DlgItem* item = FindItem(id);
  control->setParent(this);
  control->setGeometry(item ? PixelRect(*item) : (old ? old->geometry() : QRect()));
  control->setObjectName(QString::number(id));
  if (item) ApplyTabStop(control, *item);
  if (old) {
    control->setEnabled(old->isEnabled());
    // Before the dialog is shown no child counts as visible, so isHidden() is used: it is true
    // only for an item hidden on purpose.
    control->setVisible(!old->isHidden());
    control->stackUnder(old);
    // Stacking and tab order are taken relative to the old widget, so this must precede its
    // deletion. Once that is gone, the control stands in its place in both.
    QWidget::setTabOrder(old, control);
    delete old;
  } else {
    control->show();
  }
  m_items[id] = control;
  return control;
}

void CDialog::RunHandler(const std::function<void()>& handler) {
  if (handler) DispatchHandler(handler);
}

// An ID that names no button is skipped silently. The connection ends with the dialog or the
// button, whichever goes first.
void CDialog::OnClicked(int id, std::function<void()> handler) {
  if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
    connect(b, &QAbstractButton::clicked, this, [this, handler] { RunHandler(handler); });
}

// Qt's activated signal comes only from a user's choice, also when the same entry is picked again.
// Setting the index from code does not trigger the handler.
void CDialog::OnSelChange(int id, std::function<void()> handler) {
  if (auto* c = qobject_cast<QComboBox*>(GetDlgItem(id)))
    connect(c, &QComboBox::activated, this, [this, handler](int) { RunHandler(handler); });
}

namespace {
// A combo box that reports the opening of its list before it opens.
class CDropDownFilter : public QObject {
 public:
  CDropDownFilter(QObject* parent, std::function<void()> fn) : QObject(parent), m_fn(std::move(fn)) {}
  // Returns false in every case, so the combo box still receives the event and opens its list
  // after the handler has run.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::KeyPress) return false;
    auto* combo = static_cast<QComboBox*>(watched);
    if (combo->view()->isVisible()) return false;  // already open
    if (e->type() == QEvent::MouseButtonPress) {
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) DispatchHandler(m_fn);
    } else if (e->type() == QEvent::KeyPress) {
      // The keys that open a drop-down list: F4, Alt with an arrow, and Space.
      auto* k = static_cast<QKeyEvent*>(e);
      const bool alt = k->modifiers() & Qt::AltModifier;
      // A plain Down arrow only moves the selection and does not count as opening. In an editable
      // box Space is typed text.
      if (k->key() == Qt::Key_F4 || (alt && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) ||
          (k->key() == Qt::Key_Space && !combo->isEditable()))
        DispatchHandler(m_fn);
    }
    return false;
  }

 private:
  std::function<void()> m_fn;
};
}  // namespace

void CDialog::OnDropDown(int id, std::function<void()> handler) {
  // The combo box owns the filter. Each further call adds another filter, so earlier handlers keep
  // running too.
  if (auto* c = qobject_cast<QComboBox*>(GetDlgItem(id))) c->installEventFilter(new CDropDownFilter(c, std::move(handler)));
}

void CDialog::OnSetFocus(int id, std::function<void()> handler) {
  if (QWidget* w = GetDlgItem(id)) {
    m_setFocus[id] = std::move(handler);
    // Installing the same filter object twice still delivers an event once, so a control can have
    // both focus handlers. A later handler for the same ID replaces the earlier one.
    w->installEventFilter(this);
  }
}

void CDialog::OnKillFocus(int id, std::function<void()> handler) {
  if (QWidget* w = GetDlgItem(id)) {
    m_killFocus[id] = std::move(handler);
    w->installEventFilter(this);
  }
}

int CDialog::FocusedId() const {
  // The control that has the keyboard focus now; a dialog's own focusWidget()
  // keeps naming its last focused child after the focus has gone elsewhere.
  QWidget* f = QApplication::focusWidget();
  for (const auto& [id, w] : m_items)
    if (w == f) return id;
  return 0;
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
      !BorrowsTheKeyboard(static_cast<QFocusEvent*>(event)->reason()) && !LentToAModalBox(watched, event)) {
    const auto& table = event->type() == QEvent::FocusIn ? m_setFocus : m_killFocus;
    for (const auto& [id, w] : m_items) {
      if (w != watched) continue;
      auto it = table.find(id);
      if (it != table.end()) RunHandler(it->second);
      break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {
// The dialog's tab stops in Tab order: shown, enabled, taking focus by Tab.
std::vector<QWidget*> TabStops(const QWidget* dialog) {
  std::vector<QWidget*> stops;
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
    if (dialog->isAncestorOf(w) && w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->focusProxy())
      stops.push_back(w);
  return stops;
}
}  // namespace

bool CDialog::focusNextPrevChild(bool next) {
  // A top-level dialog is a window: Qt's own walk stays within it.
  if (isWindow()) return QDialog::focusNextPrevChild(next);
  const std::vector<QWidget*> stops = TabStops(this);
  if (stops.empty()) return true;
  const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t i = at == stops.end() ? (next ? -1 : n) : at - stops.begin();
  i = ((next ? i + 1 : i - 1) % n + n) % n;
  stops[static_cast<size_t>(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool CDialog::TakeFocus(Qt::FocusReason reason) {
  const std::vector<QWidget*> stops = TabStops(this);
  QWidget* last = focusWidget();
  if (last && isAncestorOf(last) && std::find(stops.begin(), stops.end(), last) != stops.end()) {
    last->setFocus(reason);
    return true;
  }
  if (stops.empty()) return false;
  stops.front()->setFocus(reason);
  return true;
}

void CDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused push button, even Cancel; with the focus on another kind of
      // control, such as a check box, it means OK.
      if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
        b->click();
      } else {
        DispatchHandler([this] { OnOK(); });
      }
      return;
    case Qt::Key_Escape:
      DispatchHandler([this] { OnCancel(); });
      return;
    default:
      // Calls QWidget's handler rather than QDialog's, so the dialog's built-in key handling stays
      // out.
      QWidget::keyPressEvent(event);
  }
}

// The base reject() is not called, so the dialog closes only if OnCancel ends it. EndDialog uses
// done(), which does not lead back here.
void CDialog::reject() {
  // Escape and the close box both end here; the dialog decides what Cancel does.
  DispatchHandler([this] { OnCancel(); });
}

void CDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DispatchHandler([&] { OnLButtonDown(event->position().toPoint()); });
  QDialog::mousePressEvent(event);
}

// The base handler is not called because it would treat the event as another press and run
// OnLButtonDown again.
void CDialog::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // only the left button's double-click counts
  // With Shift held the flags are 1 | 4 = 5; with Control as well, 13.
  unsigned flags = MK_LBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  DispatchHandler([&] { OnLButtonDblClk(flags, event->position().toPoint()); });
}
