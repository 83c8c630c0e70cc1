// Runs the Trigger panel tests with a QApplication, a fixed font and a fixed
// palette so that pictures are the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>

int main(int argc, char** argv) {
  // Listing the tests at build time runs without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  QApplication::setFont(font);
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
  pal.setColor(QPalette::Button, QColor(212, 208, 200));
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  pal.setColor(QPalette::Light, QColor(255, 255, 255));
  pal.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  QApplication::setPalette(pal);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
