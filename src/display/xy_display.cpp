/*
 * Keeps the state of an x/y plot, with its own copies of the trace samples, and paints it as an
 * owner-drawn button. Setters change the state and invalidate; drawing turns the state into a list
 * of operations in m_drawing, then either rasterizes that list into an image or replays it through
 * a QPainter. Dragging with the left button marks an x range, and the release zooms to it; a
 * release without a valid range, or a double-click, asks the owner to update the record axis
 * instead.
 */
#include "display/xy_display.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "controls/panel_color.h"
#include "display/xy_raster.h"
#include "platform/desktop.h"
#include "platform/user_exception.h"

namespace {
// Records shorter than this are reduced from their samples directly.
constexpr int kSummaryFrom = 16384;
}  // namespace

CXyDisplay::CXyDisplay(CXyDisplayOwner* owner, QWidget* parent) : COwnerDrawButton(parent), m_owner(owner) {}

CXyDisplay::~CXyDisplay() = default;

void CXyDisplay::SetAxes(double xMin, double xSpan, double yMin, double ySpan) {
  m_state.xMin = xMin;
  m_state.xMax = xMin + xSpan;
  m_state.yMin = yMin;
  m_state.yMax = yMin + ySpan;
  Invalidate();
}

// Traces are numbered from 1, and other numbers are ignored. The samples are copied, so the caller
// keeps its array; a null array or a negative count empties the trace.
void CXyDisplay::SetTraceData(int trace, int count, const int16_t* samples) {
  if (trace < 1 || trace > kXyTraces) return;
  if (count < 0 || !samples) count = 0;
  CXyTrace& t = m_state.traces[trace - 1];
  CSampleBuffer& buffer = m_buffers[trace - 1];
  // A buffer is reused only for the same count. On a change it is freed before the new one is
  // allocated, and the pointers to it are cleared with it, so a failed allocation leaves an empty
  // trace.
  if (buffer && count != t.count) {
    buffer.reset();
    t.samples = nullptr;
    t.summary = nullptr;
    t.count = 0;
  }
  if (count != 0 && !buffer) {
    buffer = AllocateSamples(static_cast<size_t>(count));
    if (!buffer) {
      t.samples = nullptr;
      t.summary = nullptr;
      t.count = 0;
      AfxMessageBox("Out of Memory");
      return;
    }
    t.samples = buffer.get();
  }
  t.count = count;
  if (count != 0) std::memcpy(t.samples, samples, static_cast<size_t>(count) * sizeof(int16_t));
  // Long records get their block summary for the column reduction.
  CXySummary& summary = m_summaries[trace - 1];
  if (count >= kSummaryFrom) {
    summary.Build(t.samples, count);
    t.summary = &summary;
  } else {
    summary.Clear();
    t.summary = nullptr;
  }
  // New data keeps a shown trace shown and a hidden one hidden, with the magnitude back at 1; a
  // state of 0 becomes hidden until ShowTrace.
  t.state = t.state > 0 ? 1 : -1;
  Invalidate();
}

void CXyDisplay::ShowTrace(int trace, bool show) {
  if (trace < 1 || trace > kXyTraces) return;
  int16_t& state = m_state.traces[trace - 1].state;
  if (state == 0) state = 1;
  // The sign carries the visibility and the magnitude is kept: hiding 2 gives -2, and showing it
  // again gives 2.
  const int16_t magnitude = static_cast<int16_t>(state < 0 ? -state : state);
  state = show ? magnitude : static_cast<int16_t>(-magnitude);
  Invalidate();
}

void CXyDisplay::SetGrid(COLORREF gridColor, double xMajorStep, int xMinorCount, double xOrigin, double yMajorStep,
                         int yMinorCount, double yOrigin) {
  m_state.gridColor = gridColor;
  m_state.xMajorStep = xMajorStep;
  m_state.xMinorCount = std::max(xMinorCount, 0);
  m_state.xOrigin = xOrigin;
  m_state.yMajorStep = yMajorStep;
  m_state.yMinorCount = std::max(yMinorCount, 0);
  m_state.yOrigin = yOrigin;
  Invalidate();
}

void CXyDisplay::SetBarModes(int topBottomMode, int sideMode) {
  m_state.topBottomBarMode = topBottomMode;
  m_state.sideBarMode = sideMode;
  Invalidate();
}

void CXyDisplay::SetMarker(int index, int16_t kind, double position, COLORREF color) {
  if (index < 0 || index >= kXyMarkers) return;
  m_state.markers[index] = {kind, position, color};
  Invalidate();
}

XyLayout CXyDisplay::Layout() const { return ComputeXyLayout(XyRect{0, 0, width(), height()}, m_state); }

XyColors CXyDisplay::Colors() {
  XyColors colors;
  colors.grey = GetPanelColor(5);
  colors.lightGrey = GetPanelColor(6);
  colors.shadow = GetSysColor(COLOR_BTNSHADOW);
  colors.highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  return colors;
}

void CXyDisplay::BuildDrawing(QImage& image) {
  if (image.size() != size() || image.format() != QImage::Format_RGB32) image = QImage(size(), QImage::Format_RGB32);
  // The readout's second line sets its line spacing, in the font the text is
  // drawn with; measured only when the readout shows.
  int textHeight = 0;
  if (m_state.markers[0].position < m_state.markers[1].position) {
    QPainter painter(&image);
    CDC dc(painter, font());
    textHeight = dc.GetTextExtent(ZoomStopText(m_state.markers[1].position)).cy;
  }
  PaintXy(m_state, XyRect{0, 0, width(), height()}, Colors(), textHeight, m_drawing);
}

void CXyDisplay::Render(QImage& image) {
  BuildDrawing(image);
  const XyPixels px{reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                    static_cast<int>(image.bytesPerLine() / 4)};
  // Text is not rasterized but handed back here, to be drawn with a painter on the same image.
  RasterizeXy(m_drawing, px, [&](int x, int y, const std::string& text) {
    QPainter painter(&image);
    CDC dc(painter, font());
    dc.TextOut(x, y, text);
  });
}

void CXyDisplay::RenderThroughAdaptor(QImage& image) {
  BuildDrawing(image);
  QPainter painter(&image);
  Replay(painter);
}

void CXyDisplay::PaintThroughAdaptor(QPainter& painter) {
  QImage scratch;  // sized for the text measure only
  BuildDrawing(scratch);
  Replay(painter);
}

void CXyDisplay::Replay(QPainter& painter) {
  CDC dc(painter, font());
  std::vector<CPen> pens;
  pens.reserve(m_drawing.pens.size());
  for (const XyPen& p : m_drawing.pens) pens.emplace_back(p.dotted ? PS_DOT : PS_SOLID, p.width, p.color);
  // Declared after pens, so it goes out of scope while they still exist.
  CSelectObject<CPen> keepPen(dc, dc.GetCurrentPen());
  for (const XyOp& op : m_drawing.ops) {
    // op.a changes its meaning with the kind: an index into pens or texts, or, together with op.b,
    // the second corner of a black rectangle.
    switch (op.kind) {
      case XyOp::SelectPen:
        dc.SelectObject(pens[static_cast<size_t>(op.a)]);
        break;
      case XyOp::MoveTo:
        dc.MoveTo(op.x, op.y);
        break;
      case XyOp::LineTo:
        dc.LineTo(op.x, op.y);
        break;
      case XyOp::FillBlack: {
        CSelectObject<CBrush> brush(dc, GetStockBrush(BLACK_BRUSH));
        dc.Rectangle(op.x, op.y, op.a, op.b);
        break;
      }
      case XyOp::Text:
        dc.TextOut(op.x, op.y, m_drawing.texts[static_cast<size_t>(op.a)]);
        break;
    }
  }
}

void CXyDisplay::DrawItem(const DRAWITEMSTRUCT& dis) {
  // Focus and button-press changes do not alter the plot, so the kept picture is copied again;
  // after a resize it no longer fits and is rendered anew.
  const bool focusOnly = dis.itemAction == ODA_FOCUS ||
                         (dis.itemAction == ODA_SELECT &&
                          (dis.itemState == ODS_FOCUS || dis.itemState == (ODS_SELECTED | ODS_FOCUS)));
  // A request that draws nothing leaves the last picture on screen.
  if (!focusOnly || m_picture.size() != size()) Render(m_picture);
  dis.pDC->BitBlt(0, 0, m_picture);
}

int CXyDisplay::KeyState(bool leftButton) {
  int state = 0;
  if (KeyDown(VK_MENU)) state |= 1;
  if (KeyDown(VK_CONTROL)) state |= 2;
  if (KeyDown(VK_TAB)) state |= 4;
  if (KeyDown(VK_SPACE)) state |= 8;
  if (KeyDown(VK_SHIFT)) state |= 16;
  if (leftButton) state |= 32;
  return state;
}

void CXyDisplay::mouseMoveEvent(QMouseEvent* event) {
  // Exactly 32 means the left button with none of the five keys held; otherwise the move marks
  // nothing.
  if (KeyState(event->buttons() & Qt::LeftButton) == 32) {
    const double x = Layout().DataX(event->position().toPoint().x());
    // -1 means that no drag has begun: the first move places marker 0 and the later ones carry
    // marker 1 along.
    if (m_dragState == -1) {
      m_dragState = 0;
      m_state.markers[0].kind = 2;
      m_state.markers[0].position = x;
    } else {
      m_state.markers[1].kind = 2;
      m_state.markers[1].position = x;
    }
    Invalidate();
  }
  COwnerDrawButton::mouseMoveEvent(event);
}

// Only the left button zooms, resets and double-clicks; the right one opens
// the display's menu (a context-menu event of its own), the others do nothing.
void CXyDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_doubleClickPending = 1;
    m_dragState = -1;
  }
  COwnerDrawButton::mouseDoubleClickEvent(event);
}

void CXyDisplay::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    COwnerDrawButton::mouseReleaseEvent(event);
    return;
  }
  // At a left release Qt no longer reports that button in buttons(), so keys is 0 when none of the
  // keys is held; after a double-click, AutoDigitize runs only then.
  const int keys = KeyState(event->buttons() & Qt::LeftButton);
  CXyMarker* m = m_state.markers;
  if (m_doubleClickPending) {
    m[0].kind = m[1].kind = 0;
    // Marker 0 beyond marker 1 stands for no range: BuildDrawing measures the readout only while
    // marker 0 lies below marker 1.
    m[0].position = 10;
    m[1].position = 0;
    // The fixed panel's operations run as handlers: a failure they do not
    // catch ends them there, and the release is still finished here.
    if (m_owner) DispatchHandler([&] {
        m_owner->UpdateRecordAxis(0);
        if (keys == 0) m_owner->AutoDigitize();
      });
    repaint();
    m_doubleClickPending = 0;
  } else {
    // A drag from 2 to 5 zooms to 2..5; one from 5 to 2, or a click that placed no markers, takes
    // the other branch.
    if (m[0].kind == 2 && m[1].kind == 2 && m[1].position > m[0].position) {
      // Zoom: the readout stays while zoomed; y range and grid are kept.
      m_state.xMin = m[0].position;
      m_state.xMax = m[1].position;
    } else {
      m[0].position = 10;
      m[1].position = 0;
      if (m_owner) DispatchHandler([&] { m_owner->UpdateRecordAxis(0); });
    }
    // Both kinds return to 0 so that a later click without a drag is not taken for a zoom; the
    // positions stay for the readout.
    m[0].kind = m[1].kind = 0;
    repaint();
  }
  m_dragState = -1;
  COwnerDrawButton::mouseReleaseEvent(event);
}
