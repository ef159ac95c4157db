#include "ClipsteadShared/Views/Account/UserAvatarView.h"

#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int avatarSize = 24;
constexpr int popoverWidth = 250;
// Between the label and the details below it.
constexpr int popoverGap = 4;

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A button drawn as its content alone.
QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A button filled with `fill`, rounded by `cornerRadius`, `padding` around the text.
QString filledStyleSheet(const QColor &fill, const QPalette &palette, int cornerRadius, const QString &padding)
{
    return ViewStyle::filledButtonStyleSheet(
        fill, palette, QStringLiteral("border-radius: %1px; padding: %2;").arg(cornerRadius).arg(padding));
}

}

UserAvatarView::UserAvatarView(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_refresh(this, [this] { refresh(); })
{
    m_accountMenu = buildAccountMenu();
    m_popover = buildAccountDetailsPopover();
    m_signInButton = plainButton(QStringLiteral("Sign In"), this);
    QFont bold = m_signInButton->font();
    bold.setBold(true);
    m_signInButton->setFont(bold);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_accountMenu);
    layout->addWidget(m_signInButton);
    layout->addSpacing(8);

    connect(m_accountLabel, &QPushButton::clicked, this, &UserAvatarView::togglePopover);
    connect(m_signOutButton, &QPushButton::clicked, this, [this] { m_appState.signOut(); });
    connect(m_addCreditsButton, &QPushButton::clicked, this, [] { WebPages::open(WebPages::topUp()); });
    connect(m_signInButton, &QPushButton::clicked, this, [this] { m_appState.setIsShowingLogin(true); });

    m_refresh.follow(&appState, &AppState::isMemberChanged);
    m_refresh.follow(&appState, &AppState::userNameChanged);
    m_refresh.follow(&appState, &AppState::userEmailChanged);
    m_refresh.follow(&appState, &AppState::aiBalanceChanged);
    restyle();
    refresh();
}

QString UserAvatarView::creditText(qint64 balance)
{
    return QStringLiteral("%1 AI Credits").arg(balance);
}

QWidget *UserAvatarView::buildAccountMenu()
{
    auto *menu = new QFrame(this);
    menu->setObjectName(QStringLiteral("accountMenu"));

    m_accountLabel = plainButton(QString(), menu);
    m_accountLabel->setToolTip(QStringLiteral("View Account & Add Credits"));
    m_avatar = new QLabel(m_accountLabel);
    m_avatar->setFixedSize(avatarSize, avatarSize);
    m_nameLabel = new QLabel(m_accountLabel);
    m_nameLabel->setFont(ViewStyle::systemFont(11, QFont::Bold));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_creditLabel = new QLabel(m_accountLabel);
    m_creditLabel->setFont(ViewStyle::systemFont(10));
    m_creditLabel->setForegroundRole(QPalette::PlaceholderText);
    // A click anywhere on the label is the label's.
    for (QWidget *part : QList<QWidget *>{m_avatar, m_nameLabel, m_creditLabel})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(m_nameLabel);
    line->addWidget(m_creditLabel);
    auto *label = new QHBoxLayout(m_accountLabel);
    // A button measures its own text alone, which this one has none of.
    label->setSizeConstraint(QLayout::SetMinimumSize);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(8);
    label->addWidget(m_avatar);
    label->addLayout(line);

    m_signOutButton = plainButton(QStringLiteral("Sign Out"), menu);
    m_signOutButton->setToolTip(QStringLiteral("Sign Out"));
    m_signOutButton->setFont(ViewStyle::systemFont(11));
    QFrame *separator = divider(QFrame::VLine, menu);
    separator->setFixedHeight(16);

    auto *layout = new QHBoxLayout(menu);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(16);
    layout->addWidget(m_accountLabel);
    layout->addWidget(separator);
    layout->addWidget(m_signOutButton);
    return menu;
}

QFrame *UserAvatarView::buildAccountDetailsPopover()
{
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(popoverWidth);
    // A click outside closes the details and nothing else; on the label it is its second click.
    popover->setAttribute(Qt::WA_NoMouseReplay);

    auto *title = new QLabel(QStringLiteral("Account Details"), popover);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline));
    m_emailLabel = new QLabel(popover);
    m_emailLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_emailLabel->setForegroundRole(QPalette::PlaceholderText);
    m_emailLabel->setTextFormat(Qt::PlainText);
    m_addCreditsButton = new QPushButton(QStringLiteral("Add AI Credits"), popover);
    m_addCreditsButton->setCursor(Qt::PointingHandCursor);

    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(m_emailLabel);
    layout->addWidget(divider(QFrame::HLine, popover));
    layout->addWidget(m_addCreditsButton);
    return popover;
}

bool UserAvatarView::isShowingPopover() const
{
    return m_popover->isVisible();
}

void UserAvatarView::togglePopover()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_popover->adjustSize();
    const QPoint below = m_accountLabel->mapToGlobal(
        QPoint(m_accountLabel->width() / 2 - m_popover->width() / 2, m_accountLabel->height() + popoverGap));
    QRect place(below, m_popover->size());
    if (const QScreen *screen = m_accountLabel->screen()) {
        const QRect available = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), available.left(), std::max(available.left(),
                                                                            available.right() - place.width())));
    }
    m_popover->move(place.topLeft());
    m_popover->show();
}

void UserAvatarView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void UserAvatarView::restyle()
{
    const QPalette colors = palette();
    const QColor accent = ViewStyle::color(ViewStyle::Tint::accent, colors);
    m_accountMenu->setStyleSheet(
        QStringLiteral("QFrame#accountMenu { background: %1; border-radius: 6px; }")
            .arg(ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::primary, colors), 0.05).name(QColor::HexArgb)));
    m_avatar->setPixmap(SymbolIcons::icon(QStringLiteral("person.crop.circle.fill"), ViewStyle::Tint::accent)
                            .pixmap(avatarSize, avatarSize));
    m_signOutButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 2px; }")
            .arg(ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::red, colors), 0.8).name(QColor::HexArgb)));
    m_accountLabel->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_addCreditsButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle"), ViewStyle::Tint::onFill));
    m_addCreditsButton->setStyleSheet(filledStyleSheet(accent, colors, 5, QStringLiteral("5px 10px")));
    m_signInButton->setStyleSheet(filledStyleSheet(accent, colors, 8, QStringLiteral("6px 16px")));
}

void UserAvatarView::refresh()
{
    const bool isMember = m_appState.isMember();
    m_accountMenu->setVisible(isMember);
    m_signInButton->setVisible(!isMember);
    if (!isMember)
        m_popover->hide();

    const QString name = m_appState.userName();
    m_nameLabel->setText(name);
    m_nameLabel->setVisible(!name.isEmpty());
    m_creditLabel->setText(creditText(m_appState.aiBalance()));
    m_emailLabel->setText(m_appState.userEmail());
}
