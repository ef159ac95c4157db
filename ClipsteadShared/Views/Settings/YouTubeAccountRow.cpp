#include "ClipsteadShared/Views/Settings/YouTubeAccountRow.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int avatarSize = 32;

// `picture` stretched to the avatar's square and cut to a circle; a grey disc without one.
QPixmap circular(const QPixmap &picture, qreal scale, const QColor &placeholder)
{
    QPixmap disc(QSize(avatarSize, avatarSize) * scale);
    disc.setDevicePixelRatio(scale);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, avatarSize, avatarSize));
    painter.setClipPath(circle);
    if (picture.isNull())
        painter.fillPath(circle, placeholder);
    else
        painter.drawPixmap(QRect(0, 0, avatarSize, avatarSize), picture);
    return disc;
}

}

YouTubeAccountRow::YouTubeAccountRow(const YouTubeAccount &account, HttpClient &http, QWidget *parent)
    : QFrame(parent)
    , m_avatar(new QLabel(this))
    , m_defaultBadge(new QLabel(QStringLiteral("Default"), this))
    , m_setDefaultButton(new QPushButton(QStringLiteral("Set Default"), this))
{
    setObjectName(account.id);
    setStyleSheet(QStringLiteral("YouTubeAccountRow { background: rgba(142, 142, 147, 13); border-radius: 8px; }"));
    m_avatar->setFixedSize(avatarSize, avatarSize);
    if (const std::optional<QUrl> url = avatarUrl(account)) {
        showAvatar({});
        loadAvatar(*url, http);
    } else {
        m_avatar->setPixmap(SymbolIcons::icon(QStringLiteral("person.crop.circle.fill"), ViewStyle::Tint::secondary)
                                .pixmap(QSize(avatarSize, avatarSize), devicePixelRatioF()));
    }

    QLabel *title = PaneWidgets::text(account.title, ViewStyle::TextStyle::body, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    QLabel *id = PaneWidgets::secondaryText(account.id, ViewStyle::TextStyle::caption2, this);
    auto *names = new QVBoxLayout;
    names->addWidget(title);
    names->addWidget(id);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    layout->addWidget(m_avatar);
    layout->addLayout(names, 1);
    m_defaultBadge->setFont(ViewStyle::systemFont(10, QFont::Bold));
    const QColor green = ViewStyle::color(ViewStyle::Tint::green, palette());
    m_defaultBadge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
                                      .arg(green.name(), ViewStyle::withOpacity(green, 0.1).name(QColor::HexArgb)));
    layout->addWidget(m_defaultBadge, 0, Qt::AlignVCenter);
    m_setDefaultButton->setFlat(true);
    m_setDefaultButton->setCursor(Qt::PointingHandCursor);
    m_setDefaultButton->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    m_setDefaultButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); }"));
    connect(m_setDefaultButton, &QPushButton::clicked, this, [this, id = account.id] { emit setDefaultRequested(id); });
    layout->addWidget(m_setDefaultButton);
    setIsDefault(false);
    QAbstractButton *remove = PaneWidgets::symbolButton(QStringLiteral("trash"), ViewStyle::Tint::red,
                                                        QStringLiteral("Remove %1").arg(account.title), this);
    connect(remove, &QAbstractButton::clicked, this, [this, id = account.id] { emit removeRequested(id); });
    layout->addWidget(remove);
}

void YouTubeAccountRow::setIsDefault(bool isDefault)
{
    m_defaultBadge->setVisible(isDefault);
    m_setDefaultButton->setVisible(!isDefault);
}

std::optional<QUrl> YouTubeAccountRow::avatarUrl(const YouTubeAccount &account)
{
    if (!account.thumbnailURL)
        return std::nullopt;
    const QUrl url(*account.thumbnailURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

QCoro::Task<> YouTubeAccountRow::loadAvatar(QUrl url, HttpClient &http)
{
    const QPointer<YouTubeAccountRow> self(this);
    HttpClient::Request request;
    request.url = url;
    QPixmap picture;
    try {
        const HttpClient::Response response = co_await http.send(request);
        if (response.statusCode == 200)
            picture.loadFromData(response.body);
    } catch (const ClipsteadError &) {
        // The grey circle stays, as for a picture that does not decode.
    }
    if (self && !picture.isNull())
        showAvatar(picture);
}

void YouTubeAccountRow::showAvatar(const QPixmap &picture)
{
    const QColor placeholder = ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::gray, palette()), 0.1);
    m_avatar->setPixmap(circular(picture, devicePixelRatioF(), placeholder));
}
