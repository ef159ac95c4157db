#include "ClipsteadShared/Views/Common/ElidedLabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ElidedLabel::ElidedLabel(int maximumLines, QWidget *parent)
    : QWidget(parent)
    , m_maximumLines(maximumLines)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::visibleLines(qreal width) const
{
    QStringList lines;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == m_maximumLines) {
            // The last line takes the rest of the text, cut short with an ellipsis when it does not fit.
            const QString rest = m_text.mid(line.textStart()).simplified();
            lines << QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = std::ceil(metrics.horizontalAdvance(m_text.simplified()));
    return QSize(int(width), heightForWidth(int(width)));
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QFontMetricsF(font()).height());
}

int ElidedLabel::heightForWidth(int width) const
{
    const qsizetype lines = std::max<qsizetype>(1, visibleLines(std::max(width, 1)).size());
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * lines));
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(foregroundRole()));
    const QFontMetricsF metrics(font());
    qreal top = 0;
    for (const QString &line : visibleLines(width())) {
        painter.drawText(QRectF(0, top, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
}

void ElidedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
