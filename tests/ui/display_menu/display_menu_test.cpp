// The waveform display's context menu on screen: a real right click through
// the window opens it (and leaves the zoom alone), Save Waveforms waits for
// data, the clipboard and the PNG get the display's own pixels, the CSV file
// gets the kept records, and a failed write shows a box and keeps the old file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <QProgressDialog>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <sys/mount.h>

#include "display/display_menu.h"
#include "export/waveform_file.h"
#include "display/xy_display.h"
#include "platform/recording_desktop.h"
#include "support/read_only_folder.h"
#include "support/ui_test_main.h"

namespace {

// Drives the display's context menu as an operator would and checks what reaches the clipboard and
// the disk. The fixture joins a visible display, a source of kept records and the menu built on
// both. Choose() right-clicks through the window, finds an item by its text and triggers it; a
// save then asks a replaced file chooser, which returns the fixture's answer and filter, so these
// must be set first. Message boxes land in the recording desktop, where the tests read them. The
// chooser and the progress delay are static, so the fixture's destructor sets them back.
const UiTestLookChoice kLook(UiTestLook::Faces);

// Shows whether a click on the display reached its owner. The overrides leave the axes alone, so
// an unwanted reset appears in updates and not in the x range.
struct COwner : CXyDisplayOwner {
  int updates = 0, digitizes = 0;
  void UpdateRecordAxis(int) override { ++updates; }
  void AutoDigitize() override { ++digitizes; }
};

// What the menu saves: a fixed acquisition.
struct CSource : CWaveformSource {
  CSavedAcquisition saved;
  // An empty channel list means there is nothing to save, which keeps Save Waveforms disabled
  // until the first Keep().
  bool HasWaveforms() const override { return !saved.channels.empty(); }
  CSavedAcquisition Waveforms() const override { return saved; }
  void Keep(int channel, std::vector<int16_t> readings) {
    CSavedChannel c;
    c.channel = channel;
    // The count must be taken before the next line moves the readings out of the parameter.
    c.points = static_cast<int32_t>(readings.size());
    c.readings = std::move(readings);
    c.unknownNote = "test";
    saved.channels.push_back(c);
  }
};

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// content check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// QImage equality also compares the pixel format, so both sides are brought to RGB32 and only the
// colours can differ.
QImage Pixels(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class DisplayMenuTest : public ::testing::Test {
 protected:
  // The menu takes the addresses of the display and the records, so both are declared before it
  // and are destroyed after it.
  DisplayMenuTest() : display(&owner), menu(&display, &records) {
    // Without a delay the progress dialog can show even during a quick save, which the cancel test
    // relies on.
    CDisplayMenu::s_progressDelayMs = 0;
    display.resize(246, 189);
    display.SetAxes(0, 1000, -32768, 65536);
    std::vector<int16_t> wave(1000);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(i * 50 - 25000);
    display.SetTraceData(1, 1000, wave.data());
    display.ShowTrace(1, true);
    display.show();
    // An EXPECT, because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&display));
    // The lambda holds a pointer to this fixture, so it must not outlive it. It reads answer and
    // filter at the time of the call and records the title and filters it was offered.
    CDisplayMenu::s_chooseFile = [this](QWidget*, const QString& title, const QStringList& filters,
                                        const QStringList&) {
      titles.push_back(title.toStdString());
      lastFilters = filters;
      return CDisplayMenu::CChosenFile{QString::fromStdString(answer), filter};
    };
  }
  ~DisplayMenuTest() override {
    CDisplayMenu::s_chooseFile = nullptr;
    CDisplayMenu::s_progressDelayMs = 500;
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // A right click through the window system, as the operator makes it; the
  // menu it opened.
  QMenu* RightClick() {
    // Sent to the window and not to the widget, so that Qt itself finds the widget under the point
    // and derives the context menu request from the click.
    QTest::mouseClick(display.windowHandle(), Qt::RightButton, {}, QPoint(120, 90));
    QApplication::processEvents();
    // The result is null when no popup is open and also when the popup is not a menu, so callers
    // check it before use.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  // Opens the menu and chooses the item.
  void Choose(const QString& item) {
    // A failed ASSERT returns from this helper only; the test that called it goes on with its next
    // line.
    QMenu* m = RightClick();
    ASSERT_NE(m, nullptr) << "no menu";
    for (QAction* a : m->actions()) {
      if (a->text() == item) {
        ASSERT_TRUE(a->isEnabled()) << item.toStdString();
        // The menu closes first so that the action runs with no popup open. The copy or save is
        // over when trigger() returns, so tests can check the result right after Choose().
        m->close();
        a->trigger();
        return;
      }
    }
    m->close();
    FAIL() << "no item " << item.toStdString();
  }
  std::string TempDir() {
    char pattern[] = "/tmp/sfp-menu-XXXXXX";
    // mkdtemp writes the generated name into the array, which is why the pattern is not a pointer
    // to a literal. The folder is made on the first call, reused by later ones and deleted by the
    // destructor.
    if (dir.empty() && mkdtemp(pattern)) dir = pattern;
    return dir;
  }

  CScopedRecordingDesktop desktop;
  COwner owner;
  CXyDisplay display;
  CSource records;
  CDisplayMenu menu;
  std::vector<std::string> titles;
  QStringList lastFilters;
  std::string answer, dir;
  // Index into the offered filters: 0 stands for PNG or CSV, 1 for SVG or HDF5.
  int filter = 0;
};

}  // namespace

TEST_F(DisplayMenuTest, ARightClickOpensTheMenuAndLeavesTheZoomAlone) {
  display.SetAxes(200, 100, -32768, 65536);  // zoomed in
  struct Case {
    const char* name;
    int32_t count2;
    bool waveformsEnabled;
  } cases[] = {
      {"no fetched record: Save Waveforms disabled", 0, false},
      {"a record of channel 2 only: enabled", 3, true},
  };
  // The case without records has to come first, since Keep() only adds to the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.count2) records.Keep(2, {1, 2, 3});
    QMenu* m = RightClick();
    ASSERT_NE(m, nullptr) << "the right click opened no menu";
    std::vector<std::string> texts;
    for (QAction* a : m->actions()) texts.push_back(a->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"&Copy Picture", "Save &Picture...", "Save &Waveforms..."}));
    EXPECT_TRUE(m->actions()[0]->isEnabled());
    EXPECT_TRUE(m->actions()[1]->isEnabled());
    EXPECT_EQ(m->actions()[2]->isEnabled(), c.waveformsEnabled);
    m->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(owner.updates, 0) << "the right button reset the zoom";
  // The axes were set with start 200 and span 100, so an untouched view still ends at 300.
  EXPECT_EQ(display.State().xMin, 200);
  EXPECT_EQ(display.State().xMax, 300);
}

TEST_F(DisplayMenuTest, CopyPictureGivesTheClipboardTheDisplaysPixels) {
  // An image already on the clipboard could otherwise pass for the copy.
  QApplication::clipboard()->clear();
  Choose("&Copy Picture");
  const QImage copied = QApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull()) << "nothing on the clipboard";
  EXPECT_EQ(Pixels(copied), Pixels(display.grab().toImage()));
  EXPECT_TRUE(titles.empty()) << "no file dialog for a copy";
}

TEST_F(DisplayMenuTest, SavePictureWritesPngPixelsOrAnSvgDrawing) {
  answer = TempDir() + "/display.png";
  Choose("Save &Picture...");
  EXPECT_EQ(titles, std::vector<std::string>{"Save Picture"});
  EXPECT_EQ(lastFilters, (QStringList{"PNG images (*.png)", "SVG drawings (*.svg)"}));
  QImage saved(QString::fromStdString(answer), "PNG");
  ASSERT_FALSE(saved.isNull()) << "no PNG written";
  EXPECT_EQ(Pixels(saved), Pixels(display.grab().toImage()));

  // SVG by the name's extension, or by the type chosen for a name without one.
  struct Case {
    const char* name;
    int filter;
  } cases[] = {{"display.svg", 0}, {"drawing", 1}};
  // The first name is saved under the PNG type, so its extension has to win; the second has no
  // extension, so filter 1 decides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = TempDir() + "/" + c.name;
    filter = c.filter;
    Choose("Save &Picture...");
    const std::string svg = ReadFile(answer);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_EQ(svg.find("<image"), std::string::npos) << "vectors, not the pixels";
    // The adaptor draws pixel-exact strokes as rectangles: shapes all the same.
    EXPECT_TRUE(svg.find("<rect") != std::string::npos || svg.find("<path") != std::string::npos) << "no shapes";
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    ASSERT_TRUE(renderer.isValid());
    // Drawn at the screen's size it shows what the screen shows.
    QImage drawn(display.size(), QImage::Format_RGB32);
    // The pixels of a new QImage are uninitialised, so the fill gives a defined colour wherever
    // the drawing leaves gaps.
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    const QImage screen = Pixels(display.grab().toImage());
    // Rasterised vectors need not match the widget pixel for pixel, so some difference is allowed:
    // of 246 * 189 = 46494 pixels, fewer than 4649 may differ.
    int differ = 0;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) differ += drawn.pixel(x, y) != screen.pixel(x, y);
    EXPECT_LT(differ, screen.width() * screen.height() / 10) << "the drawing is not the display's";
  }
  EXPECT_TRUE(desktop.BoxTexts().empty());
}

TEST_F(DisplayMenuTest, SaveWaveformsWritesCsvOrHdf5) {
  records.Keep(1, {-32767, 0, 32767});
  struct Case {
    const char* name;
    int filter;
    bool hdf5;
  } cases[] = {
      {"waves.csv", 0, false}, {"waves.h5", 0, true}, {"waves.HDF5", 0, true},
      {"waves.csv", 1, false},  // the extension wins over the chosen type
      {"waves", 1, true},       // no extension: the chosen type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.filter));
    answer = TempDir() + "/" + c.name;
    filter = c.filter;
    Choose("Save &Waveforms...");
    EXPECT_EQ(lastFilters, (QStringList{"CSV files (*.csv)", "HDF5 files (*.h5 *.hdf5)"}));
    const std::string bytes = ReadFile(answer);
    // An HDF5 file is recognised by the eight signature bytes at its start, while the CSV is
    // compared whole with the text produced for the same records.
    if (c.hdf5)
      EXPECT_EQ(bytes.substr(0, 8), std::string("\x89HDF\r\n\x1a\n", 8));
    else
      EXPECT_EQ(bytes, WaveformsCsvText(records.saved));
    // waves.csv occurs twice in the table, so the file is removed to make sure that each case
    // reads what its own save wrote.
    std::filesystem::remove(answer);
  }
  EXPECT_TRUE(desktop.BoxTexts().empty());

  // Cancel in the dialog writes nothing.
  const std::string chosen = answer;
  answer.clear();
  Choose("Save &Waveforms...");
  // The loop removed this file after its last save, so it can exist now only if the cancelled save
  // wrote it.
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(DisplayMenuTest, ACancelledSaveLeavesTheOldFileWhole) {
  // Two channels of 524288 readings, over a million in all, give the save enough work for the
  // dialog to appear and be clicked.
  records.Keep(1, std::vector<int16_t>(524288, 123));
  records.Keep(2, std::vector<int16_t>(524288, -5));
  answer = TempDir() + "/waves.csv";
  // The temporary stream closes at the end of the statement, so the old text is written out before
  // the save starts.
  std::ofstream(answer) << "the old file, whole";
  // Cancel as the operator would, once the progress dialog shows.
  bool clicked = false;
  // Choose() returns only when the save has ended, so the click has to come from a timer that
  // fires while the save is running.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible() && !clicked)
        if (auto* cancel = p->findChild<QPushButton*>()) {
          // Set before the click, so that a timer tick during its handling does not click a second
          // time.
          clicked = true;
          QTest::mouseClick(cancel, Qt::LeftButton);
        }
  });
  poll.start(1);
  Choose("Save &Waveforms...");
  poll.stop();
  ASSERT_TRUE(clicked) << "no progress dialog showed";
  EXPECT_EQ(ReadFile(answer), "the old file, whole");
  // Only waves.csv may remain in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a partial file left behind";
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_NE(desktop.boxes[0].text.find("the save was cancelled"), std::string::npos) << desktop.boxes[0].text;
}

TEST_F(DisplayMenuTest, AFullDiskLeavesTheOldFileWhole) {
  // A small file system of its own, full before the save ends.
  const std::string mountPoint = TempDir() + "/small";
  std::filesystem::create_directory(mountPoint);
  // The 64 KiB are too small for the 100000 readings kept below, which take 200000 bytes at two
  // bytes each.
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs root";
  // Unmounts on each way out of the test, a failed ASSERT included, and before the fixture's
  // destructor deletes the folder that holds the mount point. MNT_DETACH lets this succeed even
  // while something still uses the file system.
  struct CUnmount {
    std::string path;
    ~CUnmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  answer = mountPoint + "/waves.h5";
  std::ofstream(answer) << "the old file, whole";
  records.Keep(1, std::vector<int16_t>(100000, 7));
  for (const char* name : {"waves.h5", "waves.csv"}) {
    SCOPED_TRACE(name);
    // Boxes add up over the loop, so they are cleared to check that each save shows exactly one.
    desktop.boxes.clear();
    answer = mountPoint + "/" + name;
    std::ofstream(answer) << "the old file, whole";
    Choose("Save &Waveforms...");
    ASSERT_EQ(desktop.boxes.size(), 1u) << "no box for the full disk";
    EXPECT_NE(desktop.boxes[0].text.find("No space left on device"), std::string::npos) << desktop.boxes[0].text;
    EXPECT_EQ(ReadFile(answer), "the old file, whole");
  }
  // The two entries are the old waves.h5 and waves.csv, one from each pass.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mountPoint), {}), 2) << "a partial file left behind";
}

TEST_F(DisplayMenuTest, AFailedWriteShowsABoxAndKeepsTheOldFile) {
  records.Keep(1, {5, 6, 7});
  struct Case {
    const char* item;
    const char* what;
  } cases[] = {{"Save &Waveforms...", "waveforms"}, {"Save &Picture...", "picture"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    desktop.boxes.clear();
    // A new folder for each case, so that the entry count below concerns this save alone.
    CReadOnlyFolder folder("old", "the old file, whole");
    answer = folder.File();
    Choose(c.item);
    ASSERT_EQ(desktop.boxes.size(), 1u) << "no box for the failed write";
    const std::string& box = desktop.boxes[0].text;
    // The box has to name both the kind of data and the full path; the system's reason for the
    // failure is checked separately below.
    EXPECT_NE(box.find(std::string("Could not save the ") + c.what + " to " + folder.File()), std::string::npos)
        << box;
    EXPECT_NE(box.find("Permission denied"), std::string::npos) << box;
    EXPECT_EQ(folder.Contents(), "the old file, whole");
    EXPECT_EQ(folder.Entries(), 1) << "a temporary file left behind";
  }
}
