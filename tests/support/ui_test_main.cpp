// main() of the ui test programs: a QApplication on the offscreen platform
// (when none is named) with the chosen font and palette, then every test.
#include "support/ui_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>

UiTestLook& ChosenUiTestLook() {
  static UiTestLook look = UiTestLook::Panels;
  return look;
}

namespace {

void SetUpLook(UiTestLook look) {
  if (look == UiTestLook::Plain) return;
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  QApplication::setFont(font);
  // Button face, shadow and highlight distinct from the stock greys, so a test
  // can tell a system colour from a palette colour.
  QPalette pal = QApplication::palette();
  if (look == UiTestLook::Panels || look == UiTestLook::PanelsGreyDisabled) {
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
  }
  pal.setColor(QPalette::Button, QColor(212, 208, 200));
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  pal.setColor(QPalette::Light, QColor(255, 255, 255));
  if (look != UiTestLook::Faces) pal.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  if (look == UiTestLook::PanelsGreyDisabled) {
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
      pal.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
  }
  QApplication::setPalette(pal);
}

}  // namespace

int main(int argc, char** argv) {
  // Headless also when the test list is collected without ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUpLook(ChosenUiTestLook());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
