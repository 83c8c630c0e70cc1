// CXyDisplay: the waveform display of the fixed panel. Up to ten traces of raw
// 16-bit samples against their index on a black plot with frame bars, a
// bevelled frame, axes, grid, dotted markers and a zoom readout. A drag with
// the left button zooms the time axis; a click or a double-click restores it.
// The geometry and the paint list are Qt-free (xy_geometry.h); this control
// owns the state and the samples, replays the paint through the GDI adaptor
// and handles the mouse.
#pragma once

#include <QImage>

#include "samples/sample_alloc.h"
#include "controls/owner_draw_button.h"
#include "display/xy_geometry.h"

// What the display asks of the fixed panel.
class CXyDisplayOwner {
 public:
  virtual ~CXyDisplayOwner() = default;
  virtual void UpdateRecordAxis(int clear) = 0;
  virtual void AutoDigitize() = 0;
};

class CXyDisplay : public COwnerDrawButton {
  Q_OBJECT

 public:
  explicit CXyDisplay(CXyDisplayOwner* owner = nullptr, QWidget* parent = nullptr);
  ~CXyDisplay() override;

  void SetAxes(double xMin, double xSpan, double yMin, double ySpan);
  // trace 1 to 10; a new count releases the old samples first.
  void SetTraceData(int trace, int count, const int16_t* samples);
  void ShowTrace(int trace, bool show);
  void SetGrid(COLORREF gridColor, double xMajorStep, int xMinorCount, double xOrigin, double yMajorStep,
               int yMinorCount, double yOrigin);
  void SetBarModes(int topBottomMode, int sideMode);
  void SetMarker(int index, int16_t kind, double position, COLORREF color);

  const CXyState& State() const { return m_state; }
  int16_t DragState() const { return m_dragState; }
  XyLayout Layout() const;
  // The whole paint into an image of the control's size, straight into its
  // pixels; and the same through the drawing adaptor, which it must equal.
  void Render(QImage& image);
  void RenderThroughAdaptor(QImage& image);

 protected:
  void DrawItem(const DRAWITEMSTRUCT& dis) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Alt 1, Ctrl 2, Tab 4, Space 8, Shift 16, left button 32.
  static int KeyState(bool leftButton);
  void Invalidate() { update(); }
  static XyColors Colors();
  // Sizes the image and builds the paint list.
  void BuildDrawing(QImage& image);

  CXyDisplayOwner* m_owner;
  CXyState m_state;
  CSampleBuffer m_buffers[kXyTraces];
  CXySummary m_summaries[kXyTraces];
  int16_t m_dragState = -1;
  int m_doubleClickPending = 0;
  QImage m_picture;  // the last full paint, shown again for focus and selection changes
  XyDrawing m_drawing;
};
