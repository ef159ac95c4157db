#include "ClipsteadShared/Views/Branding/ClipsteadLogo.h"

#include "ClipsteadShared/Views/Branding/PlayBadge.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QString wordmark = QStringLiteral("CLIPSTEAD");
const QString tagline = QStringLiteral("EDIT LIKE A PRO");

constexpr qreal badgeGapShare = 0.2;
constexpr qreal textGapShare = 0.05;

}

ClipsteadLogo::ClipsteadLogo(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont ClipsteadLogo::wordmarkFont() const
{
    QFont font = ViewStyle::systemFont(0.4 * m_size, QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return font;
}

QFont ClipsteadLogo::taglineFont() const
{
    QFont font = ViewStyle::systemFont(0.25 * m_size, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    return font;
}

QRectF ClipsteadLogo::badgeRect() const
{
    return QRectF((width() - m_size) / 2, PlayBadge::shadowMargins().top(), m_size, m_size);
}

QSize ClipsteadLogo::sizeHint() const
{
    const QMarginsF shadow = PlayBadge::shadowMargins();
    const QFontMetricsF wordmarkMetrics(wordmarkFont());
    const QFontMetricsF taglineMetrics(taglineFont());
    const qreal width = std::max({m_size + shadow.left() + shadow.right(), wordmarkMetrics.horizontalAdvance(wordmark),
                                  taglineMetrics.horizontalAdvance(tagline)});
    // The texts lie over the lower part of the badge's shadow.
    const qreal textBottom = shadow.top() + m_size * (1 + badgeGapShare + textGapShare) + wordmarkMetrics.height()
                             + taglineMetrics.height();
    const qreal height = std::max(textBottom, shadow.top() + m_size + shadow.bottom());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ClipsteadLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge = badgeRect();
    PlayBadge::paint(painter, badge);

    const QFontMetricsF wordmarkMetrics(wordmarkFont());
    const QRectF wordmarkLine(0, badge.bottom() + badgeGapShare * m_size, width(), wordmarkMetrics.height());
    painter.setFont(wordmarkFont());
    painter.setPen(ViewStyle::color(ViewStyle::Tint::primary, palette()));
    painter.drawText(wordmarkLine, Qt::AlignHCenter | Qt::AlignTop, wordmark);

    const QRectF taglineLine(0, wordmarkLine.bottom() + textGapShare * m_size, width(),
                             QFontMetricsF(taglineFont()).height());
    painter.setFont(taglineFont());
    painter.setPen(ViewStyle::color(ViewStyle::Tint::secondary, palette()));
    painter.drawText(taglineLine, Qt::AlignHCenter | Qt::AlignTop, tagline);
}
