/*
 * Adds a context menu to the display and carries out its copy and save commands. The object
 * filters the display's events and turns a context-menu event into a popup whose items call the
 * handlers here. Both saves take the same path: ask for a name, settle the type, write, and report
 * a failure in a box; an empty name ends a save silently. A picture is built whole in memory
 * first, while waveforms are written from a copy under a progress dialog that can cancel.
 */
#include "display/display_menu.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QSvgGenerator>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "display/xy_display.h"
#include "export/atomic_file.h"
#include "export/waveform_file.h"
#include "platform/desktop.h"

namespace {

const char* const kCopyPicture = "&Copy Picture";
const char* const kSavePicture = "Save &Picture...";
const char* const kSaveWaveforms = "Save &Waveforms...";

// The file types each save offers, in the order of the dialog's list.
const QStringList kPictureFilters = {"PNG images (*.png)", "SVG drawings (*.svg)"};
// Entry i belongs to filter i above. IsSvg and FormatOf take index 1 to mean SVG and HDF5, so
// reordering a list means changing them too.
const QStringList kPictureSuffixes = {"png", "svg"};
const QStringList kWaveformFilters = {"CSV files (*.csv)", "HDF5 files (*.h5 *.hdf5)"};
const QStringList kWaveformSuffixes = {"csv", "h5"};

// A menu item's text as a dialog title: without the mnemonic and the dots.
QString TitleOf(const char* item) {
  QString title = QString::fromUtf8(item);
  title.remove('&');
  if (title.endsWith("...")) title.chop(3);
  return title;
}

CDisplayMenu::CChosenFile ChooseWithDialog(QWidget* parent, const QString& title, const QStringList& filters,
                                           const QStringList& suffixes) {
  QFileDialog dialog(parent, title, QString(), filters.join(";;"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffixes.value(0));
  // A name typed without an extension gets the one of the chosen type.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    dialog.setDefaultSuffix(suffixes.value(static_cast<int>(filters.indexOf(filter))));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // A filter that is not found in the list counts as index 0, the first type.
  return {dialog.selectedFiles().front(), static_cast<int>(std::max<qsizetype>(filters.indexOf(dialog.selectedNameFilter()), 0))};
}

// The suffix of a name, lower case; empty without one.
QString SuffixOf(const QString& path) {
  // Only the part after the last slash is searched, so a dot in a directory name is not taken for
  // a suffix: "/run.1/scan" has none, "/run.1/scan.PNG" gives "png".
  const QString name = path.section('/', -1);
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The type a chosen picture is written as: by its name's extension when that
// names one of the types, else the type chosen in the dialog.
bool IsSvg(const CDisplayMenu::CChosenFile& file) {
  const QString suffix = SuffixOf(file.path);
  // The name wins over the list: "a.svg" is written as SVG even with PNG chosen, while "a.dat"
  // falls through to the chosen type.
  if (suffix == "svg" || suffix == "png") return suffix == "svg";
  return file.filter == 1;
}

// The same for waveforms.
CWaveformFormat FormatOf(const CDisplayMenu::CChosenFile& file) {
  if (const std::optional<CWaveformFormat> byName = WaveformFormatOf(file.path.toStdString())) return *byName;
  return file.filter == 1 ? CWaveformFormat::Hdf5 : CWaveformFormat::Csv;
}

}  // namespace

CDisplayMenu::FileChooser CDisplayMenu::s_chooseFile = ChooseWithDialog;
int CDisplayMenu::s_progressDelayMs = 500;

CDisplayMenu::CDisplayMenu(CXyDisplay* display, const CWaveformSource* waveforms)
    : QObject(display), m_display(display), m_waveforms(waveforms) {
  display->installEventFilter(this);
}

QMenu* CDisplayMenu::CreateMenu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  auto* self = const_cast<CDisplayMenu*>(this);
  menu->addAction(QString::fromUtf8(kCopyPicture), self, &CDisplayMenu::OnCopyPicture);
  menu->addAction(QString::fromUtf8(kSavePicture), self, &CDisplayMenu::OnSavePicture);
  QAction* waveforms = menu->addAction(QString::fromUtf8(kSaveWaveforms), self, &CDisplayMenu::OnSaveWaveforms);
  // Decided once, when the menu is built; OnSaveWaveforms asks again because the records may be
  // gone by the time the item is chosen.
  waveforms->setEnabled(m_waveforms && m_waveforms->HasWaveforms());
  return menu;
}

bool CDisplayMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_display) return false;
  if (event->type() != QEvent::ContextMenu) return false;
  QMenu* menu = CreateMenu(m_display);
  // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
  return true;
}

void CDisplayMenu::OnCopyPicture() { QGuiApplication::clipboard()->setImage(m_display->grab().toImage()); }

void CDisplayMenu::OnSavePicture() {
  const CChosenFile file = s_chooseFile(m_display, TitleOf(kSavePicture), kPictureFilters, kPictureSuffixes);
  if (file.path.isEmpty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (IsSvg(file)) {
    // The display's own drawing as vectors, at its size in pixels.
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(m_display->size());
    svg.setViewBox(QRect(QPoint(0, 0), m_display->size()));
    svg.setTitle(TitleOf(kSavePicture));
    // Declared after svg, so it is destroyed first at the end of this block; that finishes the SVG
    // text in bytes before the write below reads it.
    QPainter painter(&svg);
    m_display->PaintThroughAdaptor(painter);
  } else {
    m_display->grab().toImage().save(&buffer, "PNG");
  }
  std::string error;
  if (!WriteFileAtomically(file.path.toStdString(), bytes.toStdString(), error)) NotSaved(file.path, "picture", error);
}

void CDisplayMenu::OnSaveWaveforms() {
  if (!m_waveforms || !m_waveforms->HasWaveforms()) return;
  const CChosenFile file = s_chooseFile(m_display, TitleOf(kSaveWaveforms), kWaveformFilters, kWaveformSuffixes);
  if (file.path.isEmpty()) return;
  const CWaveformFormat format = FormatOf(file);
  // A copy: the records may change while the progress dialog lets events run.
  const CSavedAcquisition saved = m_waveforms->Waveforms();
  CWriteResult result;
  {
    // The enclosing block ends the wait cursor and the progress dialog before NotSaved opens its
    // box.
    CWaitCursor wait;
    QProgressDialog progress(QString("Saving %1...").arg(file.path), "Cancel", 0, 1000, m_display);
    progress.setWindowTitle(TitleOf(kSaveWaveforms));
    // A modal progress dialog handles pending events inside setValue(), which is how a click on
    // Cancel is noticed during the write.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(s_progressDelayMs);
    progress.setValue(0);
    result = WriteWaveformFile(file.path.toStdString(), format, saved, [&](double done) {
      // The fraction done is scaled to the dialog's range: 0.25 becomes step 250 of 1000.
      // Returning false asks the writer to stop.
      progress.setValue(static_cast<int>(done * 1000));
      return !progress.wasCanceled();
    });
  }
  if (!result) NotSaved(file.path, "waveforms", result.cancelled ? "the save was cancelled" : result.error);
}

void CDisplayMenu::NotSaved(const QString& path, const char* what, const std::string& why) {
  // The last sentence relies on the writers: a failed or cancelled save has to leave an existing
  // file untouched.
  AfxMessageBox("Could not save the " + std::string(what) + " to " + path.toStdString() + ":\n" + why +
                "\nThe file was left as it was.");
}
