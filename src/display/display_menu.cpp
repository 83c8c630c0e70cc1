/*
 * Adds a popup menu to a widget by filtering its events: eventFilter catches the context menu
 * request and shows a menu built for that click. Copying goes straight to the clipboard, while the
 * two save commands ask s_chooseFile for a path, build the whole content in memory and pass it to
 * Save. The object is a child of the display and so goes away with it.
 */
#include "display/display_menu.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include "acquisition/fetched_records.h"
#include "platform/desktop.h"

namespace {

const char* const kCopyPicture = "&Copy Picture";
const char* const kSavePicture = "Save &Picture...";
const char* const kSaveWaveforms = "Save &Waveforms...";

// A menu item's text as a dialog title: without the mnemonic and the dots.
QString TitleOf(const char* item) {
  QString title = QString::fromUtf8(item);
  title.remove('&');
  if (title.endsWith("...")) title.chop(3);
  return title;
}

QString ChooseWithDialog(QWidget* parent, const QString& title, const QString& filter, const QString& suffix) {
  QFileDialog dialog(parent, title, QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Completes a name typed without an extension: with "png", "trace" becomes "trace.png".
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

CDisplayMenu::FileChooser CDisplayMenu::s_chooseFile = ChooseWithDialog;

CDisplayMenu::CDisplayMenu(QWidget* display, const CFetchedRecords* records)
    : QObject(display), m_display(display), m_records(records) {
  display->installEventFilter(this);
}

QMenu* CDisplayMenu::CreateMenu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  auto* self = const_cast<CDisplayMenu*>(this);
  menu->addAction(QString::fromUtf8(kCopyPicture), self, &CDisplayMenu::OnCopyPicture);
  menu->addAction(QString::fromUtf8(kSavePicture), self, &CDisplayMenu::OnSavePicture);
  QAction* waveforms = menu->addAction(QString::fromUtf8(kSaveWaveforms), self, &CDisplayMenu::OnSaveWaveforms);
  // Decided once, when the menu is built; OnSaveWaveforms tests again because the records may have
  // changed while the menu was open.
  waveforms->setEnabled(m_records && !m_records->Empty());
  return menu;
}

bool CDisplayMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_display) return false;
  if (event->type() != QEvent::ContextMenu) return false;
  QMenu* menu = CreateMenu(m_display);
  // popup returns at once, so the menu has to delete itself; otherwise one would pile up under the
  // display with every right click.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
  return true;
}

void CDisplayMenu::OnCopyPicture() { QGuiApplication::clipboard()->setImage(m_display->grab().toImage()); }

void CDisplayMenu::OnSavePicture() {
  const QString path = s_chooseFile(m_display, TitleOf(kSavePicture), "PNG images (*.png)", "png");
  if (path.isEmpty()) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The pixels are grabbed after the file dialog closes, so the picture shows the display as it is
  // then, not as it was when the command was chosen.
  m_display->grab().toImage().save(&buffer, "PNG");
  Save(path, png.toStdString(), "picture");
}

void CDisplayMenu::OnSaveWaveforms() {
  if (!m_records || m_records->Empty()) return;
  const QString path = s_chooseFile(m_display, TitleOf(kSaveWaveforms), "CSV files (*.csv)", "csv");
  if (path.isEmpty()) return;
  CWaitCursor wait;
  Save(path, WaveformsCsv(*m_records), "waveforms");
}

void CDisplayMenu::Save(const QString& path, const std::string& bytes, const char* what) {
  std::string error;
  const std::string name = path.toStdString();
  if (WriteFileAtomically(name, bytes, error)) return;
  AfxMessageBox("Could not save the " + std::string(what) + " to " + name + ":\n" + error +
                "\nThe file was left as it was.");
}
