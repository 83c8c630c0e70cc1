// Runs the fixed panel tests with a QApplication, a fixed font and palette so the
// pictures are the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>

int main(int argc, char** argv) {
  // Also when the test list is collected at build time, without ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  QApplication::setFont(font);
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Button, QColor(212, 208, 200));
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  pal.setColor(QPalette::Light, QColor(255, 255, 255));
  QApplication::setPalette(pal);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
