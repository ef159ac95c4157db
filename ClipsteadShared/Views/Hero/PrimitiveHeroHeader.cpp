#include "ClipsteadShared/Views/Hero/PrimitiveHeroHeader.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadShared/Views/Badges/StatBadge.h"
#include "ClipsteadShared/Views/Badges/TagView.h"
#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/LegibleFusionStyle.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr qreal thumbnailCornerRadius = 8;
constexpr int spinnerDiameter = 16;
constexpr int spinnerTurnMilliseconds = 900;

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

// The grey placeholder with a photo symbol, drawn once for each look: every change of a job's tasks shows its
// header again.
QPixmap placeholderPicture(const QPalette &palette, qreal devicePixelRatio)
{
    const QColor ground = ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::gray, palette), 0.1);
    const QColor symbol = ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::secondary, palette), 0.3);
    const QString look = QStringLiteral("hero-placeholder:") + ground.name(QColor::HexArgb)
                         + symbol.name(QColor::HexArgb) + u':' + QString::number(devicePixelRatio);
    QPixmap picture;
    if (QPixmapCache::find(look, &picture))
        return picture;
    const QSize size = PrimitiveHeroHeader::thumbnailSize;
    picture = QPixmap(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), thumbnailCornerRadius, thumbnailCornerRadius);
    constexpr int symbolSize = 20;
    const QRect symbolBox((size.width() - symbolSize) / 2, (size.height() - symbolSize) / 2, symbolSize, symbolSize);
    SymbolIcons::icon(QStringLiteral("photo"), symbol).paint(&painter, symbolBox);
    painter.end();
    QPixmapCache::insert(look, picture);
    return picture;
}

// A picture of `image` filling the thumbnail's frame (its proportions kept, the overflow cut off) with rounded
// corners; the placeholder when the image is null.
QPixmap thumbnailPicture(const QImage &image, const QPalette &palette, qreal devicePixelRatio)
{
    if (image.isNull())
        return placeholderPicture(palette, devicePixelRatio);
    const QSize size = PrimitiveHeroHeader::thumbnailSize;
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), size);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, thumbnailCornerRadius, thumbnailCornerRadius);
    painter.setClipPath(rounded);
    const QSizeF filled = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), filled);
    target.moveCenter(frame.center());
    painter.drawImage(target, image);
    return picture;
}

// The spinner of a busy button: three quarters of a ring turned by `angle` degrees.
QIcon spinnerFrame(qreal angle, const QColor &color, qreal devicePixelRatio)
{
    QPixmap picture(QSize(spinnerDiameter, spinnerDiameter) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal lineWidth = 2;
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(lineWidth / 2, lineWidth / 2, spinnerDiameter - lineWidth, spinnerDiameter - lineWidth);
    painter.drawArc(ring, int(-angle * 16), 270 * 16);
    painter.end();
    return QIcon(picture);
}

const QString buttonShape = QStringLiteral("border-radius: 8px; padding: 8px 16px;");

// Removes every chip of a row, leaving the stretch at its end that holds them to the leading edge.
void clearRow(QHBoxLayout *row)
{
    while (row->count() > 1) {
        QLayoutItem *item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
}

bool isShown(const HeroAction &action)
{
    return action.label && action.trigger;
}

}

PrimitiveHeroHeader::PrimitiveHeroHeader(QWidget *parent)
    : QWidget(parent)
    , m_thumbnailLabel(new QLabel(this))
    , m_descriptionLabel(new ElidedLabel(2, this))
    , m_descriptionEditor(new QLineEdit(this))
    , m_editButton(new QToolButton(this))
    , m_tagRow(new QWidget(this))
    , m_tagLayout(new QHBoxLayout(m_tagRow))
    , m_statRow(new QWidget(this))
    , m_statLayout(new QHBoxLayout(m_statRow))
    , m_secondaryButton(new QPushButton(this))
    , m_primaryButton(new QPushButton(this))
    , m_spinner(new QVariantAnimation(this))
{
    // On the window background, a widget's background by default.
    setAutoFillBackground(true);
    m_thumbnailLabel->setFixedSize(thumbnailSize);

    m_descriptionLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_descriptionLabel->setCursor(Qt::IBeamCursor);
    m_descriptionEditor->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_descriptionEditor->setPlaceholderText(QStringLiteral("Description"));
    // A screen reader reads a placeholder as a hint at most, not as the field's name.
    m_descriptionEditor->setAccessibleName(m_descriptionEditor->placeholderText());
    m_descriptionEditor->setMinimumWidth(300);
    m_descriptionEditor->hide();
    m_editButton->setAutoRaise(true);
    // Its pencil says nothing to a screen reader.
    m_editButton->setAccessibleName(QStringLiteral("Edit Description"));
    m_editButton->setCursor(Qt::PointingHandCursor);
    // The symbol of a 10-point font: at 10 pixels its strokes would be too thin to see.
    m_editButton->setIconSize(QSize(12, 12));
    m_editButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));

    // The pencil follows the text; the editor, while open, takes the whole width.
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setSpacing(8);
    descriptionRow->addWidget(m_descriptionLabel, 0, Qt::AlignTop);
    descriptionRow->addWidget(m_descriptionEditor, 1, Qt::AlignTop);
    descriptionRow->addWidget(m_editButton, 0, Qt::AlignTop);
    descriptionRow->addStretch();

    m_tagLayout->setContentsMargins(0, 2, 0, 0);
    m_tagLayout->setSpacing(8);
    m_tagLayout->addStretch();
    m_tagRow->hide();
    m_statLayout->setContentsMargins(0, 4, 0, 0);
    m_statLayout->setSpacing(15);
    m_statLayout->addStretch();
    m_statRow->hide();

    auto *information = new QVBoxLayout;
    information->setSpacing(12);
    information->addLayout(descriptionRow);
    information->addWidget(m_tagRow);
    information->addWidget(m_statRow);
    information->addStretch();

    for (QPushButton *button : {m_secondaryButton, m_primaryButton}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(spinnerDiameter, spinnerDiameter));
        button->hide();
    }

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addWidget(m_thumbnailLabel, 0, Qt::AlignTop);
    layout->addLayout(information, 1);
    layout->addWidget(m_secondaryButton, 0, Qt::AlignTop);
    layout->addWidget(m_primaryButton, 0, Qt::AlignTop);

    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(spinnerTurnMilliseconds);
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant &angle) {
        m_primaryButton->setIcon(
            spinnerFrame(angle.toReal(), ViewStyle::color(ViewStyle::Tint::onFill, palette()), devicePixelRatioF()));
    });

    connect(m_descriptionLabel, &ElidedLabel::clicked, this, &PrimitiveHeroHeader::openDescriptionEditor);
    connect(m_editButton, &QToolButton::clicked, this, &PrimitiveHeroHeader::openDescriptionEditor);
    connect(m_descriptionEditor, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_description = text;
        emit descriptionEdited(text);
    });
    // A change that typing did not make (Qt reports a keystroke's edit before its change) and the header did
    // not make to show the description: a text set whole, as the accessibility bus's set-text does. No Return
    // follows it, so it is committed at once.
    connect(m_descriptionEditor, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_description)
            return;
        m_description = text;
        emit descriptionEdited(text);
        emit descriptionCommitted();
    });
    connect(m_descriptionEditor, &QLineEdit::returnPressed, this, [this] {
        closeDescriptionEditor();
        emit descriptionCommitted();
    });
    connect(m_primaryButton, &QPushButton::clicked, this, [this] {
        if (m_action.trigger && !m_isActionLoading)
            m_action.trigger();
    });
    connect(m_secondaryButton, &QPushButton::clicked, this, [this] {
        if (m_secondaryAction.trigger)
            m_secondaryAction.trigger();
    });

    refreshStyle();
    refreshDescription();
    refreshThumbnail();
    refreshButtons();
}

void PrimitiveHeroHeader::setDescription(const QString &description)
{
    m_description = description;
    if (m_isEditingDescription && m_descriptionEditor->text() != description)
        m_descriptionEditor->setText(description);
    refreshDescription();
}

void PrimitiveHeroHeader::openDescriptionEditor()
{
    m_isEditingDescription = true;
    m_descriptionEditor->setText(m_description);
    refreshDescription();
    m_descriptionEditor->setFocus(Qt::MouseFocusReason);
}

void PrimitiveHeroHeader::closeDescriptionEditor()
{
    m_isEditingDescription = false;
    refreshDescription();
}

void PrimitiveHeroHeader::refreshDescription()
{
    const QColor secondary = ViewStyle::color(ViewStyle::Tint::secondary, palette());
    m_descriptionLabel->setText(m_description.isEmpty() ? QStringLiteral("No description") : m_description);
    // "No description" at half strength, yet never too faint to read.
    m_descriptionLabel->setColor(
        m_description.isEmpty() ? Contrast::faded(secondary, 0.5, palette().color(QPalette::Window)) : secondary);
    m_descriptionLabel->setVisible(!m_isEditingDescription);
    m_descriptionEditor->setVisible(m_isEditingDescription);
}

void PrimitiveHeroHeader::refreshStyle()
{
    const QPalette &colors = palette();
    const QColor window = colors.color(QPalette::Window);
    const QColor secondary = ViewStyle::color(ViewStyle::Tint::secondary, colors);
    // The field's outline and the buttons stand out from the window as every control's do; a faint accent line
    // or fill alone would leave them hard to find.
    m_descriptionEditor->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 6px 10px; }")
            .arg(rgba(ViewStyle::withOpacity(secondary, 0.05)),
                 rgba(Contrast::standingOut(ViewStyle::color(ViewStyle::Tint::accent, colors), window))));
    // The pencil is all there is of its button: a faded secondary would stand out by 1.7:1 in the light
    // appearance, so it stands out from the window as a control's outline does.
    m_editButton->setIcon(SymbolIcons::icon(QStringLiteral("pencil.line"), Contrast::standingOut(secondary, window)));
    const QColor quietGround = ViewStyle::withOpacity(secondary, 0.1);
    m_secondaryButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; %4 }"
                       "QPushButton:pressed { background: %5; }")
            .arg(rgba(quietGround), rgba(ViewStyle::color(ViewStyle::Tint::primary, colors)),
                 rgba(LegibleFusionStyle::outline(colors, QPalette::Active)), buttonShape,
                 rgba(quietGround.darker(115))));
    // Disabled, the primary button keeps its colours: only the spinner tells that it is busy.
    m_primaryButton->setStyleSheet(ViewStyle::filledButtonStyleSheet(
        ViewStyle::color(m_actionColor, colors), colors, buttonShape, ViewStyle::WhenDisabled::keepsColours));
}

void PrimitiveHeroHeader::setTags(const QStringList &tags)
{
    clearRow(m_tagLayout);
    for (qsizetype index = 0; index < tags.size(); ++index)
        m_tagLayout->insertWidget(int(index), new TagView(tags[index], m_tagRow));
    m_tagRow->setVisible(!tags.isEmpty());
}

void PrimitiveHeroHeader::setStats(const QList<HeroStat> &stats)
{
    clearRow(m_statLayout);
    for (qsizetype index = 0; index < stats.size(); ++index) {
        const HeroStat &stat = stats[index];
        m_statLayout->insertWidget(int(index), new StatBadge(stat.label, stat.value, stat.color, m_statRow));
    }
    m_statRow->setVisible(!stats.isEmpty());
}

void PrimitiveHeroHeader::setThumbnailURL(const std::optional<QUrl> &url)
{
    m_thumbnailURL = url;
    if (!url) {
        m_thumbnail = QImage();
    } else if (url->isLocalFile()) {
        // Read at every call, so a picture rewritten under the same name shows its new content.
        m_thumbnail = QImage(url->toLocalFile());
    } else if (*url == m_remoteURL) {
        // Loaded, or on its way.
        m_thumbnail = m_remoteImage;
    } else {
        m_remoteURL = *url;
        m_remoteImage = QImage();
        m_thumbnail = QImage();
        loadRemoteThumbnail(*url);
    }
    refreshThumbnail();
}

QCoro::Task<> PrimitiveHeroHeader::loadRemoteThumbnail(QUrl url)
{
    QPointer<PrimitiveHeroHeader> self(this);
    QImage image;
    try {
        HttpClient::Request request;
        request.url = url;
        const HttpClient::Response response = co_await HttpClient::shared().send(std::move(request));
        if (response.statusCode && *response.statusCode / 100 == 2)
            image = QImage::fromData(response.body);
    } catch (const ClipsteadError &) {
        // Nothing came: the placeholder stays.
    }
    // The header may be gone, or showing another address by now.
    if (!self)
        co_return;
    if (self->m_remoteURL == url) {
        self->m_remoteImage = image;
        if (self->m_thumbnailURL == url) {
            self->m_thumbnail = image;
            self->refreshThumbnail();
        }
    }
    emit self->remoteThumbnailAnswered(url);
}

void PrimitiveHeroHeader::refreshThumbnail()
{
    m_thumbnailLabel->setPixmap(thumbnailPicture(m_thumbnail, palette(), devicePixelRatioF()));
}

void PrimitiveHeroHeader::setAction(const HeroAction &action, ViewStyle::Tint color)
{
    m_action = action;
    if (color != m_actionColor) {
        m_actionColor = color;
        refreshStyle();
    }
    refreshButtons();
}

void PrimitiveHeroHeader::setActionLoading(bool isLoading)
{
    m_isActionLoading = isLoading;
    refreshButtons();
}

void PrimitiveHeroHeader::setSecondaryAction(const HeroAction &action)
{
    m_secondaryAction = action;
    refreshButtons();
}

void PrimitiveHeroHeader::refreshButtons()
{
    m_secondaryButton->setVisible(isShown(m_secondaryAction));
    m_secondaryButton->setText(m_secondaryAction.label.value_or(QString()));
    m_secondaryButton->setIcon(m_secondaryAction.icon.isEmpty()
                                   ? QIcon()
                                   : SymbolIcons::icon(m_secondaryAction.icon, ViewStyle::Tint::primary));
    m_primaryButton->setVisible(isShown(m_action));
    m_primaryButton->setEnabled(!m_isActionLoading);
    if (m_isActionLoading) {
        m_primaryButton->setText(QStringLiteral("Loading..."));
        const QColor onFill = ViewStyle::color(ViewStyle::Tint::onFill, palette());
        m_primaryButton->setIcon(spinnerFrame(m_spinner->currentValue().toReal(), onFill, devicePixelRatioF()));
        if (m_spinner->state() != QAbstractAnimation::Running)
            m_spinner->start();
    } else {
        m_spinner->stop();
        m_primaryButton->setText(m_action.label.value_or(QString()));
        m_primaryButton->setIcon(m_action.icon.isEmpty() ? QIcon()
                                                         : SymbolIcons::icon(m_action.icon, ViewStyle::Tint::onFill));
    }
}

void PrimitiveHeroHeader::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // A faint line along the bottom edge.
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::gray, palette()), 0.1));
}

void PrimitiveHeroHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        refreshStyle();
        refreshDescription();
        refreshThumbnail();
        refreshButtons();
    }
    QWidget::changeEvent(event);
}
