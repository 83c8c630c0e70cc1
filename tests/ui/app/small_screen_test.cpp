// The main window on a desktop smaller than itself (this program runs on an
// offscreen screen of 601 x 399, small_screen.json).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "app/main_wnd.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

// The centring still divides by two toward zero: the edges go negative, by
// -39 / 2 = -19 and -5 / 2 = -2 (not floored to -20 and -3, not clamped to 0).
TEST(MainWindow, OnASmallerDesktopItsEdgesGoNegative) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 601, 399)) << "precondition: small_screen.json";
  auto wnd = std::make_unique<CMainWnd>();
  EXPECT_EQ(wnd->WindowRect(), QRect(-19, -2, 640, 404));
}

}  // namespace
