// The waveform display's context menu: a right click offers "&Copy Picture"
// (the display's pixels to the clipboard), "Save &Picture..." (PNG, the
// display's pixels, or SVG, the same drawing as vectors) and "Save
// &Waveforms..." (what the display shows, whole, as CSV or HDF5; disabled
// while it shows nothing). Installed on the display as an event filter, so the
// display's own mouse handling stays as it is.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class CWaveformSource;
class CXyDisplay;
class QMenu;
class QWidget;

class CDisplayMenu : public QObject {
  Q_OBJECT

 public:
  // display: the widget whose pixels are copied and saved (the menu becomes its
  // child); waveforms: what Save Waveforms writes (outlives the display).
  CDisplayMenu(CXyDisplay* display, const CWaveformSource* waveforms);

  // The menu as the right click shows it, for the caller to run.
  QMenu* CreateMenu(QWidget* parent) const;

  void OnCopyPicture();
  void OnSavePicture();
  void OnSaveWaveforms();

  // The file chosen in a save dialog: its name and the index of the file
  // type chosen among the filters; an empty name on Cancel.
  struct CChosenFile {
    QString path;
    int filter = 0;
  };
  // Asks for the file to write: title, file types (name filters) and the
  // suffix of each. A save file dialog by default; tests put an answer here.
  using FileChooser = std::function<CChosenFile(QWidget* parent, const QString& title, const QStringList& filters,
                                                const QStringList& suffixes)>;
  static FileChooser s_chooseFile;
  // How long a save runs before its progress dialog shows, in milliseconds.
  static int s_progressDelayMs;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A box that says why the file was not written.
  void NotSaved(const QString& path, const char* what, const std::string& why);

  CXyDisplay* m_display;
  const CWaveformSource* m_waveforms;
};
