#include "ClipsteadBasic/Windows/UnsavedChangesBanner.h"

#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>

namespace {

constexpr int iconSize = 20;
// How much of the warning tint the band's ground takes: enough to catch the eye, little enough that text in the
// window's own colour reads on it in either appearance.
constexpr qreal groundTint = 0.16;
// Names beyond these are counted rather than listed, so a long session does not fill the window with them.
constexpr qsizetype mostNamed = 3;

QColor mixed(const QColor &base, const QColor &tint, qreal share)
{
    const auto channel = [share](qreal from, qreal to) { return from + (to - from) * share; };
    return QColor::fromRgbF(float(channel(base.redF(), tint.redF())), float(channel(base.greenF(), tint.greenF())),
                            float(channel(base.blueF(), tint.blueF())));
}

// “A”, “A” and “B”, “A”, “B” and “C”, or “A”, “B”, “C” and 4 other projects.
QString listed(const QStringList &names)
{
    QStringList quoted;
    const qsizetype shown = names.size() > mostNamed + 1 ? mostNamed : names.size();
    for (qsizetype i = 0; i < shown; ++i)
        quoted << QStringLiteral("“%1”").arg(names.at(i));
    if (shown < names.size())
        return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and %1 other projects").arg(names.size() - shown);
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}

UnsavedChangesBanner::UnsavedChangesBanner(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_icon(new QLabel(this))
    , m_message(new QLabel(this))
    , m_refresh(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("unsavedChanges"));
    setAccessibleName(QStringLiteral("Changes not saved"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // The width is the window's to give: a long name or path is cut at its edge rather than widen the window.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message->setMinimumWidth(1);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_message, 1);

    m_refresh.follow(&appState, &AppState::unsavedProjectsChanged);
    m_refresh.follow(&appState, &AppState::rootItemsChanged);
    restyle();
    refresh();
}

QString UnsavedChangesBanner::message(const QList<AppState::UnsavedProject> &unsaved, bool isStoreDamaged)
{
    if (unsaved.isEmpty())
        return {};
    // One sentence for each reason, in the order the projects stand.
    QStringList reasons;
    QList<QStringList> namesByReason;
    for (const AppState::UnsavedProject &project : unsaved) {
        qsizetype index = reasons.indexOf(project.reason);
        if (index < 0) {
            index = reasons.size();
            reasons << project.reason;
            namesByReason.append(QStringList());
        }
        namesByReason[index] << project.name;
    }
    QStringList lines;
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        const QStringList &names = namesByReason.at(i);
        lines << QStringLiteral("%1 %2 not saved. %3")
                     .arg(listed(names), names.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"), reasons.at(i));
    }
    lines << (isStoreDamaged
                  ? QStringLiteral("Nothing more can be saved into the damaged store while Clipstead runs; what is not "
                                   "saved is lost when it quits.")
                  : QStringLiteral("Clipstead tries again every few seconds; what is still not saved when it quits is "
                                   "lost."));
    return lines.join(u'\n');
}

void UnsavedChangesBanner::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void UnsavedChangesBanner::refresh()
{
    const QString text = message(m_appState.unsavedProjects(), m_appState.isStoreDamaged());
    setVisible(!text.isEmpty());
    if (text == m_message->text())
        return;
    m_message->setText(text);
    if (!text.isEmpty()) {
        // A screen reader says it as it comes, as it would a message box.
        QAccessibleEvent alert(m_message, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

UnsavedChangesBanner::Colours UnsavedChangesBanner::colours() const
{
    const QColor warning = ViewStyle::color(ViewStyle::Tint::red, palette());
    const QColor ground = mixed(palette().color(QPalette::Window), warning, groundTint);
    return {ground, Contrast::standingOut(warning, ground)};
}

void UnsavedChangesBanner::restyle()
{
    m_icon->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), colours().edge)
                          .pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    update();
}

void UnsavedChangesBanner::paintEvent(QPaintEvent *)
{
    const Colours band = colours();
    QPainter painter(this);
    painter.fillRect(rect(), band.ground);
    painter.fillRect(QRect(0, height() - 1, width(), 1), band.edge);
}
