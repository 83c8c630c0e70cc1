// The waveform display's context menu on screen: a real right click through
// the window opens it (and leaves the zoom alone), Save Waveforms waits for
// data, the clipboard and the PNG get the display's own pixels, the CSV file
// gets the kept records, and a failed write shows a box and keeps the old file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "acquisition/fetched_records.h"
#include "display/display_menu.h"
#include "display/xy_display.h"
#include "platform/recording_desktop.h"
#include "support/read_only_folder.h"
#include "support/ui_test_main.h"

namespace {

// Constructed at namespace scope, so the look is chosen before main runs; no test refers to it by
// name.
const UiTestLookChoice kLook(UiTestLook::Faces);

// Only counts the display's callbacks; a zoom reset shows up as a nonzero updates.
struct COwner : CXyDisplayOwner {
  int updates = 0, digitizes = 0;
  void UpdateRecordAxis(int) override { ++updates; }
  void AutoDigitize() override { ++digitizes; }
};

// Binary mode keeps line ends as written, so the comparison is byte for byte. A file that can't be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both sides of a comparison go through here: QImage equality also looks at the format, and the
// clipboard, a PNG and a grab may each use a different one.
QImage Pixels(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class DisplayMenuTest : public ::testing::Test {
 protected:
  DisplayMenuTest() : display(&owner), menu(&display, &records) {
    display.resize(246, 189);
    // Arguments are start and extent for each axis: x runs 0 to 1000, y runs -32768 to 32768.
    display.SetAxes(0, 1000, -32768, 65536);
    std::vector<int16_t> wave(1000);
    // A ramp from -25000 at i = 0 to 24950 at i = 999, within int16_t. The subtraction wraps in
    // size_t for small i, and the cast brings back the negative value.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(i * 50 - 25000);
    display.SetTraceData(1, 1000, wave.data());
    display.ShowTrace(1, true);
    display.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&display));
    // Stands in for the file dialog, which would otherwise wait for a user. It reads answer when
    // called, so a test must set answer before choosing an item; an empty answer acts as Cancel.
    CDisplayMenu::s_chooseFile = [this](QWidget*, const QString& title, const QString&, const QString&) {
      titles.push_back(title.toStdString());
      return QString::fromStdString(answer);
    };
  }
  ~DisplayMenuTest() override {
    // The hook is static and captures this fixture, so it must not outlive it.
    CDisplayMenu::s_chooseFile = nullptr;
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // A right click through the window system, as the operator makes it; the
  // menu it opened.
  QMenu* RightClick() {
    // Sent to the QWindow, not the widget: Qt derives the context menu event from the press at
    // window level, and a click sent straight to the widget would skip that step.
    QTest::mouseClick(display.windowHandle(), Qt::RightButton, {}, QPoint(120, 90));
    QApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  // Opens the menu and chooses the item.
  void Choose(const QString& item) {
    QMenu* m = RightClick();
    // A failed ASSERT here leaves only Choose; the calling test goes on to its own checks.
    ASSERT_NE(m, nullptr) << "no menu";
    for (QAction* a : m->actions()) {
      if (a->text() == item) {
        ASSERT_TRUE(a->isEnabled()) << item.toStdString();
        // Closed first, so the action runs with no popup open and a later grab or click meets the
        // display alone.
        m->close();
        a->trigger();
        return;
      }
    }
    m->close();
    FAIL() << "no item " << item.toStdString();
  }
  std::string TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array. The folder is made
    // once per test and reused by later calls.
    char pattern[] = "/tmp/sfp-menu-XXXXXX";
    if (dir.empty() && mkdtemp(pattern)) dir = pattern;
    return dir;
  }

  // Members are destroyed in reverse order: menu goes before the records and display it points to,
  // and display before its owner.
  CScopedRecordingDesktop desktop;
  COwner owner;
  CXyDisplay display;
  CFetchedRecords records;
  CDisplayMenu menu;
  std::vector<std::string> titles;
  std::string answer, dir;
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
  const int16_t readings[] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's records persist across rounds, so the empty case has to come first; a count of
    // 0 keeps no reading.
    records.Keep(2, c.count2, readings, 1.0235);
    QMenu* m = RightClick();
    ASSERT_NE(m, nullptr) << "the right click opened no menu";
    std::vector<std::string> texts;
    for (QAction* a : m->actions()) texts.push_back(a->text().toStdString());
    // Comparing the whole list also pins the order that the indexes below rely on.
    EXPECT_EQ(texts, (std::vector<std::string>{"&Copy Picture", "Save &Picture...", "Save &Waveforms..."}));
    EXPECT_TRUE(m->actions()[0]->isEnabled());
    EXPECT_TRUE(m->actions()[1]->isEnabled());
    EXPECT_EQ(m->actions()[2]->isEnabled(), c.waveformsEnabled);
    m->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(owner.updates, 0) << "the right button reset the zoom";
  EXPECT_EQ(display.State().xMin, 200);
  EXPECT_EQ(display.State().xMax, 300);
}

TEST_F(DisplayMenuTest, CopyPictureGivesTheClipboardTheDisplaysPixels) {
  // Without this, an image left by an earlier copy could pass the test.
  QApplication::clipboard()->clear();
  Choose("&Copy Picture");
  const QImage copied = QApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull()) << "nothing on the clipboard";
  EXPECT_EQ(Pixels(copied), Pixels(display.grab().toImage()));
  EXPECT_TRUE(titles.empty()) << "no file dialog for a copy";
}

TEST_F(DisplayMenuTest, SavePictureWritesThePixelsAsPng) {
  answer = TempDir() + "/display.png";
  Choose("Save &Picture...");
  EXPECT_EQ(titles, std::vector<std::string>{"Save Picture"});
  QImage saved(QString::fromStdString(answer), "PNG");
  ASSERT_FALSE(saved.isNull()) << "no PNG written";
  EXPECT_EQ(Pixels(saved), Pixels(display.grab().toImage()));
  EXPECT_TRUE(desktop.BoxTexts().empty());
}

TEST_F(DisplayMenuTest, SaveWaveformsWritesTheKeptRecords) {
  const int16_t readings[] = {-32767, 0, 32767};
  records.Keep(1, 3, readings, 0.5117);
  answer = TempDir() + "/waves.csv";
  Choose("Save &Waveforms...");
  EXPECT_EQ(titles, std::vector<std::string>{"Save Waveforms"});
  // Checks that the file holds exactly what WaveformsCsv returns, not the CSV layout itself.
  EXPECT_EQ(ReadFile(answer), WaveformsCsv(records));
  EXPECT_TRUE(desktop.BoxTexts().empty());

  // Cancel in the dialog writes nothing.
  std::filesystem::remove(answer);
  // Keeps the path, since clearing answer to act as Cancel would lose it.
  const std::string chosen = answer;
  answer.clear();
  Choose("Save &Waveforms...");
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

TEST_F(DisplayMenuTest, AFailedWriteShowsABoxAndKeepsTheOldFile) {
  const int16_t readings[] = {5, 6, 7};
  // Needed for the first case: with no record Save Waveforms is disabled and Choose would fail
  // before any write.
  records.Keep(1, 3, readings, 1.0235);
  struct Case {
    const char* item;
    const char* what;
  } cases[] = {{"Save &Waveforms...", "waveforms"}, {"Save &Picture...", "picture"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    desktop.boxes.clear();
    CReadOnlyFolder folder("old", "the old file, whole");
    answer = folder.File();
    Choose(c.item);
    ASSERT_EQ(desktop.boxes.size(), 1u) << "no box for the failed write";
    const std::string& box = desktop.boxes[0].text;
    EXPECT_NE(box.find(std::string("Could not save the ") + c.what + " to " + folder.File()), std::string::npos)
        << box;
    EXPECT_NE(box.find("Permission denied"), std::string::npos) << box;
    EXPECT_EQ(folder.Contents(), "the old file, whole");
    // One entry is the old file itself; a leftover temporary file would make it two.
    EXPECT_EQ(folder.Entries(), 1) << "a temporary file left behind";
  }
}
