#include "ClipsteadShared/Views/Branding/AboutView.h"

#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadShared/Views/Branding/ClipsteadLogo.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr qreal logoSize = 70;

}

AboutView::AboutView(QWidget *parent)
    : QWidget(parent)
    , m_version(new QLabel(QStringLiteral("Version ") + QString::fromLatin1(BuildInfo::version), this))
    , m_link(new QLabel(this))
    , m_copyright(new QLabel(QStringLiteral("© 2025 The Clipstead Team"), this))
{
    setFixedSize(fixedSize);
    m_version->setToolTip(QStringLiteral("Build ") + QString::fromLatin1(BuildInfo::buildNumber));
    m_version->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_link->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_link->setTextFormat(Qt::RichText);
    m_link->setCursor(Qt::PointingHandCursor);
    m_copyright->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2));
    for (QLabel *label : {m_version, m_copyright})
        label->setForegroundRole(QPalette::PlaceholderText);
    connect(m_link, &QLabel::linkActivated, this, [](const QString &page) { WebPages::open(QUrl(page)); });

    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    for (QLabel *label : {m_version, m_link, m_copyright})
        details->addWidget(label, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 30, 20, 0);
    layout->setSpacing(15);
    layout->addWidget(new ClipsteadLogo(logoSize, this), 0, Qt::AlignHCenter);
    layout->addLayout(details);
    layout->addStretch();
    refresh();
}

void AboutView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void AboutView::refresh()
{
    const QUrl home = WebPages::home();
    m_link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                        .arg(home.toString(QUrl::FullyEncoded),
                             ViewStyle::color(ViewStyle::Tint::accent, palette()).name(), home.host().toHtmlEscaped()));
}
