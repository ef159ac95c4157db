#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where a window opens: centred over a main window (over the screen when there is none) and wholly inside the
// screen's available area, the window manager's frame included. A window larger than that area is shrunk to
// fit it, though never below its minimum size; one that still does not fit keeps its top left corner inside.
namespace WindowPlacement {

// The geometry, without the frame, of a window that asks for `size` and `minimumSize`, whose frame adds
// `frame` around it, centred over `anchor` (a window's frame geometry) within `available`.
QRect placement(const QSize &size, const QSize &minimumSize, const QMargins &frame, const std::optional<QRect> &anchor,
                const QRect &available);

// Gives the not yet shown `window` its place over `anchor`, or over the primary screen without one. The frame
// it will get is taken to be the anchor's.
void place(QWidget *window, const QWidget *anchor);

}
