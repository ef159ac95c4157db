#include "ClipsteadBasic/Windows/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QRect placement(const QSize &size, const QSize &minimumSize, const QMargins &frame, const std::optional<QRect> &anchor,
                const QRect &available)
{
    const QSize room = available.marginsRemoved(frame).size();
    const QSize content = size.boundedTo(room).expandedTo(minimumSize);
    QRect outer(QPoint(0, 0), content.grownBy(frame));
    outer.moveCenter(anchor.value_or(available).center());
    // The far edges first, so a window taller or wider than the area keeps its title bar and near edge on it.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

void place(QWidget *window, const QWidget *anchor)
{
    const QScreen *screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    std::optional<QRect> over;
    QMargins frame;
    if (anchor) {
        over = anchor->frameGeometry();
        const QRect inner = anchor->geometry();
        frame = QMargins(inner.left() - over->left(), inner.top() - over->top(), over->right() - inner.right(),
                         over->bottom() - inner.bottom());
    }
    // Before the window is shown its layout has not yet set its minimum size.
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    window->setGeometry(placement(window->size(), minimum, frame, over, screen->availableGeometry()));
}

}
