#include "ClipsteadShared/Views/Common/ContentUnavailableView.h"

#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 44;

}

ContentUnavailableView::ContentUnavailableView(const QString &symbol, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_image(new QLabel(this))
    , m_title(new QLabel(title, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_image, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addStretch();
    QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::title2);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_image->setAccessibleName(title);
    refresh();
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}

void ContentUnavailableView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void ContentUnavailableView::refresh()
{
    m_image->setPixmap(SymbolIcons::icon(m_symbol, ViewStyle::Tint::secondary)
                           .pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
}
