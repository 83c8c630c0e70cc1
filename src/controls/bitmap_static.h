// CBitmapStatic: shows a bitmap resource at its natural size from the
// control's top left, clipped by the control.
#pragma once

#include <QImage>
#include <QWidget>

class CBitmapStatic : public QWidget {
  Q_OBJECT

 public:
  explicit CBitmapStatic(int bitmapId, QWidget* parent = nullptr);
  int BitmapId() const { return m_bitmapId; }

  // The bitmap resource of that ID (":/bitmaps/<id>.png"); a null image if there is none.
  static QImage LoadBitmap(int bitmapId);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_bitmapId;
};
