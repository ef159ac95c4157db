#include "ClipsteadShared/Views/Settings/HelpPopover.h"

#include "ClipsteadShared/Views/Settings/CopyFeedback.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int popoverMinimumWidth = 350;

}

HelpPopover::HelpPopover(CopyFeedback &copyFeedback, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_copyFeedback(copyFeedback)
    , m_hint(new QLabel(this))
    , m_copyButton(new QPushButton(this))
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(popoverMinimumWidth);

    QFont hintFont = ViewStyle::font(ViewStyle::TextStyle::body);
    hintFont.setFamily(QStringLiteral("monospace"));
    hintFont.setStyleHint(QFont::Monospace);
    m_hint->setFont(hintFont);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->setWordWrap(true);
    m_hint->setMargin(8);
    m_hint->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 13); border-radius: 4px; }"));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { m_copyFeedback.copy(m_hint->text(), m_label); });
    connect(&m_copyFeedback, &CopyFeedback::copiedLabelChanged, this, &HelpPopover::refreshCopyButton);

    auto *command = new QHBoxLayout;
    command->addWidget(m_hint, 1);
    command->addWidget(m_copyButton);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Installation Instruction"), this));
    layout->addWidget(PaneWidgets::secondaryText(QStringLiteral("Run this command in Terminal:"),
                                                 ViewStyle::TextStyle::subheadline, this));
    layout->addLayout(command);
}

void HelpPopover::present(const QString &label, const QString &hint, QWidget *anchor)
{
    if (isVisible())
        hide();
    m_label = label;
    m_anchor = anchor;
    setAttribute(Qt::WA_NoMouseReplay, false);
    m_hint->setText(hint);
    refreshCopyButton();
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
}

void HelpPopover::refreshCopyButton()
{
    const bool copied = m_copyFeedback.copiedLabel() == m_label;
    const ViewStyle::Tint tint = copied ? ViewStyle::Tint::green : ViewStyle::Tint::accent;
    m_copyButton->setIcon(SymbolIcons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), tint));
    m_copyButton->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    QPalette palette = m_copyButton->palette();
    palette.setColor(QPalette::ButtonText, ViewStyle::color(tint, this->palette()));
    m_copyButton->setPalette(palette);
}

void HelpPopover::mousePressEvent(QMouseEvent *event)
{
    // The row's own button toggles the help: it closes the popup here, and must not open it again.
    if (m_anchor && !rect().contains(event->position().toPoint())
        && QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void HelpPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit dismissed(m_label);
}
