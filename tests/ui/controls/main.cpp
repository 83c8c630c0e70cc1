// Runs the control tests with a QApplication, a fixed font and a fixed palette
// so that drawings are the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>

int main(int argc, char** argv) {
  // Headless, also when the test list is discovered at build time.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  QApplication::setFont(font);
  // Button face, shadow and highlight distinct from the stock greys, so a test
  // can tell a system colour from a palette colour.
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Button, QColor(212, 208, 200));
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  pal.setColor(QPalette::Light, QColor(255, 255, 255));
  pal.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  QApplication::setPalette(pal);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
