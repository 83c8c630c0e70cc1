// Paints the program's two bitmaps and saves them, 16 colours each:
//   104.png  103 x 24  the maker's logo ("ZT")
//   105.png   77 x 41  the plug-and-play logo (a plug meeting a socket)
// Usage: make_bitmaps <output directory>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The 16 colours of the classic VGA palette.
const QList<QRgb> kPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

QFont Font(int pixelSize, bool bold) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void Plain(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
}

QImage MakerLogo() {
  QImage img(103, 24, QImage::Format_RGB32);
  img.fill(qRgb(255, 255, 255));
  QPainter p(&img);
  Plain(p);
  // A navy tile with the two letters, slanted bars trailing off to the right.
  p.fillRect(0, 0, 40, 24, QColor(0, 0, 128));
  p.setFont(Font(20, true));
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRect(0, 0, 40, 24), Qt::AlignCenter, "ZT");
  p.setPen(Qt::NoPen);
  const QColor bars[] = {QColor(255, 0, 0), QColor(0, 0, 128), QColor(0, 128, 128)};
  for (int i = 0; i < 3; ++i) {
    QPolygon bar;
    const int y = 3 + i * 7;
    bar << QPoint(44 + i * 3, y) << QPoint(102, y) << QPoint(102, y + 4) << QPoint(41 + i * 3, y + 4);
    p.setBrush(bars[i]);
    p.drawPolygon(bar);
  }
  p.end();
  return img;
}

QImage PlugAndPlayLogo() {
  QImage img(77, 41, QImage::Format_RGB32);
  img.fill(qRgb(255, 255, 255));
  QPainter p(&img);
  Plain(p);
  p.setPen(QColor(0, 0, 0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, 76, 40);
  // Plug on the left: a body and two prongs.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128));
  p.drawRect(6, 7, 18, 14);
  p.drawRect(2, 12, 4, 4);
  p.setBrush(QColor(128, 128, 128));
  p.drawRect(24, 9, 9, 3);
  p.drawRect(24, 16, 9, 3);
  // Socket on the right with two holes.
  p.setBrush(QColor(0, 128, 128));
  p.drawRect(40, 5, 22, 18);
  p.drawRect(62, 11, 8, 6);
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(40, 9, 6, 3);
  p.drawRect(40, 16, 6, 3);
  // A spark between them.
  p.setPen(QColor(255, 0, 0));
  p.drawLine(35, 6, 38, 10);
  p.drawLine(38, 10, 35, 14);
  p.drawLine(35, 14, 38, 18);
  p.setFont(Font(9, true));
  p.setPen(QColor(0, 0, 0));
  p.drawText(QRect(1, 26, 75, 13), Qt::AlignCenter, "plug&play");
  p.end();
  return img;
}

bool Save(const QImage& img, const QDir& dir, const char* name) {
  const QImage indexed = img.convertToFormat(QImage::Format_Indexed8, kPalette, Qt::ThresholdDither | Qt::AvoidDither);
  const QString path = dir.filePath(name);
  if (!indexed.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bitmaps <output directory>\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  return Save(MakerLogo(), dir, "104.png") && Save(PlugAndPlayLogo(), dir, "105.png") ? 0 : 1;
}
