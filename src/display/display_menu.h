// The waveform display's context menu: a right click offers "&Copy Picture"
// (the display's pixels to the clipboard), "Save &Picture..." (a PNG) and
// "Save &Waveforms..." (the last fetched record of each channel as CSV,
// disabled while there is none). Installed on the display as an event filter,
// so the display's own mouse handling stays as it is.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class CFetchedRecords;
class QMenu;
class QWidget;

class CDisplayMenu : public QObject {
  Q_OBJECT

 public:
  // display: the widget whose pixels are copied and saved (the menu becomes its
  // child); records: what Save Waveforms writes (outlives the display).
  CDisplayMenu(QWidget* display, const CFetchedRecords* records);

  // The menu as the right click shows it, for the caller to run.
  QMenu* CreateMenu(QWidget* parent) const;

  void OnCopyPicture();
  void OnSavePicture();
  void OnSaveWaveforms();

  // Asks for the file to write: title, name filter, default suffix; empty on
  // Cancel. A save file dialog by default; tests put an answer here.
  using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter,
                                            const QString& suffix)>;
  static FileChooser s_chooseFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Writes the bytes under the chosen name; a box says why when it fails.
  void Save(const QString& path, const std::string& bytes, const char* what);

  QWidget* m_display;
  const CFetchedRecords* m_records;
};
