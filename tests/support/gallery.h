// Saves a widget's picture into the gallery directory named by SFP_GALLERY_DIR
// (nothing happens when it is not set), as "<name>.png".
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QWidget>

inline bool SaveToGallery(QWidget& widget, const QString& name) {
  const QByteArray dir = qgetenv("SFP_GALLERY_DIR");
  if (dir.isEmpty()) return false;
  QString file = name;
  file.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  if (file.isEmpty() || file.startsWith(QLatin1Char('.'))) file.prepend(QLatin1Char('_'));
  const QDir gallery(QString::fromLocal8Bit(dir));
  if (!gallery.mkpath(QStringLiteral("."))) return false;
  return widget.grab().save(gallery.filePath(file + QStringLiteral(".png")), "PNG");
}
