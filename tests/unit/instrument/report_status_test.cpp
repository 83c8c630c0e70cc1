// ReportStatus on each class of status, with recorded desktop services and a
// scripted digitizer for the error queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"
#include "resources/strings.h"
#include "support/scripted_digitizer.h"

namespace {

using Strings = std::vector<std::string>;

// Its device clears and error queries go into the desktop's event list, so the
// order of boxes and instrument calls is seen in one list.
struct COrderedDigitizer : CScriptedDigitizer {
  explicit COrderedDigitizer(CRecordingDesktop& d) : desk(d) {}
  void DeviceClear() override {
    desk.events.push_back("DeviceClear");
    CScriptedDigitizer::DeviceClear();
  }
  int32_t QueryError(int32_t& code, std::string& message) override {
    desk.events.push_back("QueryError");
    return CScriptedDigitizer::QueryError(code, message);
  }
  CRecordingDesktop& desk;
};

struct ReportFixture : ::testing::Test {
  CScopedRecordingDesktop desktop;
  COrderedDigitizer digitizer{desktop};
  CScopedTheDigitizer installed{&digitizer};

  void SetUp() override {
    SetAppTitle(LoadString(IDS_APP_TITLE));  // as the application does at start-up
    desktop.SetTimer1(200);
    desktop.events.clear();
  }
};

TEST_F(ReportFixture, EachStatusClass) {
  struct Case {
    uint32_t status;
    Strings events;  // desktop events and digitizer calls, in order
  } cases[] = {
      {0xBFFC0008u, {"kill-timer", "box:Instrument is already busy doing I/O", "timer:300"}},
      // The device is cleared at once, before the operator sees the box.
      {0xBFFF0015u, {"kill-timer", "DeviceClear", "box:Time Out !", "timer:300"}},
      {0xBFFC0003u, {"kill-timer", "beep", "box:API failure: bffc0003.", "timer:300"}},
      {0x3FFF0005u, {"kill-timer", "beep", "box:API failure: 3fff0005.", "timer:300"}},
      // An empty error queue: the device is cleared and nothing is shown.
      {0xBFFC0D07u, {"kill-timer", "DeviceClear", "QueryError", "timer:300"}},
  };
  for (const Case& c : cases) {
    desktop.events.clear();
    digitizer.calls.clear();
    ReportStatus(static_cast<int32_t>(c.status));
    EXPECT_EQ(desktop.events, c.events) << std::hex << c.status;
    EXPECT_EQ(desktop.timerPeriod, 300);
  }
  for (const auto& box : desktop.boxes) EXPECT_EQ(box.caption, "ZT Q3071 Soft Front Panel");
}

TEST_F(ReportFixture, ErrorQueueGetsOneBoxPerEntryAfterABeep) {
  digitizer.errors = {{-113, "\"Undefined header\""},
                      {-222, "\"Data out of range\""},
                      {-350, "\"Queue overflow\""}};
  ReportStatus(static_cast<int32_t>(0xBFFC0D07u));
  // Each entry is asked for, then shown; the empty answer ends the queue.
  EXPECT_EQ(desktop.events,
            (Strings{"kill-timer", "DeviceClear",
                     "QueryError", "beep", "box:Instrument reports error: -113 \"Undefined header\"",
                     "QueryError", "beep", "box:Instrument reports error: -222 \"Data out of range\"",
                     "QueryError", "beep", "box:Instrument reports error: -350 \"Queue overflow\"",
                     "QueryError", "timer:300"}));
}

// Fault caught: the instrument's message used as a format, or read past its
// end when it is long.
TEST_F(ReportFixture, InstrumentMessageIsNeverAFormat) {
  digitizer.errors = {{7, "%s%s%n%x"}, {8, std::string(1000, 'x')}};
  ReportStatus(static_cast<int32_t>(0xBFFC0D07u));
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_EQ(desktop.boxes[0].text, "Instrument reports error: 7 %s%s%n%x");
  EXPECT_EQ(desktop.boxes[1].text.rfind("Instrument reports error: 8 xxxx", 0), 0u);
  EXPECT_LT(desktop.boxes[1].text.size(), 1000u);
}

// Fault caught: an instrument that never reports "no error" keeps the operator
// acknowledging boxes forever.
TEST_F(ReportFixture, EndlessErrorQueueEnds) {
  for (int i = 0; i < 1000; ++i) digitizer.errors.push_back({-100, "\"Command error\""});
  ReportStatus(static_cast<int32_t>(0xBFFC0D07u));
  EXPECT_EQ(desktop.boxes.size(), 100u);
  EXPECT_EQ(desktop.timerPeriod, 300);
}

// Fault caught: a digitizer call failing inside the report escapes it and
// leaves timer 1 stopped.
TEST_F(ReportFixture, FailingDigitizerCallEndsTheReportQuietly) {
  digitizer.errors = {{-113, "x"}};
  digitizer.Fail("QueryError", static_cast<int32_t>(0xBFFC0008u));
  EXPECT_NO_THROW(ReportStatus(static_cast<int32_t>(0xBFFC0D07u)));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.timerPeriod, 300);
}

TEST(ReportStatusWithoutDigitizer, StillShowsAndRestartsTheTimer) {
  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer none(nullptr);
  ReportStatus(static_cast<int32_t>(0xBFFF0015u));
  ReportStatus(static_cast<int32_t>(0xBFFC0D07u));
  EXPECT_EQ(desktop.BoxTexts(), (Strings{"Time Out !"}));
  EXPECT_EQ(desktop.timerPeriod, 300);
}

}  // namespace
