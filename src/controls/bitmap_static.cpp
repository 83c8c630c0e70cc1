/*
 * Paints a bitmap resource chosen by ID, loading it anew at each paint; an ID without a resource
 * yields a null image and nothing is drawn.
 */
#include "controls/bitmap_static.h"

#include "platform/gdi.h"

CBitmapStatic::CBitmapStatic(int bitmapId, QWidget* parent) : QWidget(parent), m_bitmapId(bitmapId) {
  // A plain static: clicks fall through to the dialog.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QImage CBitmapStatic::LoadBitmap(int bitmapId) {
  return QImage(QStringLiteral(":/bitmaps/%1.png").arg(bitmapId));
}

void CBitmapStatic::paintEvent(QPaintEvent*) {
  const QImage bitmap = LoadBitmap(m_bitmapId);
  if (bitmap.isNull()) return;
  CDC dc(this);
  dc.BitBlt(0, 0, bitmap);
}
