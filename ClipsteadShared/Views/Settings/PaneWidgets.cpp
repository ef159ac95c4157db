#include "ClipsteadShared/Views/Settings/PaneWidgets.h"

#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QClipboard>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace PaneWidgets {

namespace {

constexpr int commandPadding = 8;

QString prominentStyleSheet(const QPalette &palette)
{
    // The active colours, also while the button is disabled: the style sheet says how that looks.
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                          " padding: 5px 14px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:pressed { background: %4; }"
                          "QPushButton:disabled { background: %5; color: %6; }")
        .arg(accent.name(), text.name(), accent.lighter(108).name(), accent.darker(115).name(),
             ViewStyle::withOpacity(accent, 0.4).name(QColor::HexArgb),
             ViewStyle::withOpacity(text, 0.7).name(QColor::HexArgb));
}

// Re-applies the prominent colours when the palette of the button changes.
class ProminentStyle : public QObject
{
public:
    explicit ProminentStyle(QPushButton *button)
        : QObject(button)
    {
        button->installEventFilter(this);
        restyle(button);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            restyle(static_cast<QPushButton *>(watched));
        return false;
    }

private:
    // Applying a style sheet changes the button's palette in turn; the accent colours it is made of do not
    // change with it, so the second round finds nothing to do.
    static void restyle(QPushButton *button)
    {
        const QString styleSheet = prominentStyleSheet(button->palette());
        if (button->styleSheet() != styleSheet)
            button->setStyleSheet(styleSheet);
    }
};

// Gives the link of a note the palette's link colour, and again whenever the palette changes: rich text keeps
// the colours it had when it was set, which in the other appearance can hardly be read.
class LinkColour : public QObject
{
public:
    // The note's text is `beforeColour`, the colour's name, then `afterColour`.
    LinkColour(QLabel *note, QString beforeColour, QString afterColour)
        : QObject(note)
        , m_beforeColour(std::move(beforeColour))
        , m_afterColour(std::move(afterColour))
    {
        note->installEventFilter(this);
        recolour(note);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            recolour(static_cast<QLabel *>(watched));
        return false;
    }

private:
    void recolour(QLabel *note) const
    {
        note->setText(m_beforeColour + note->palette().color(QPalette::Link).name() + m_afterColour);
    }

    QString m_beforeColour;
    QString m_afterColour;
};

}

QLabel *text(const QString &text, ViewStyle::TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(ViewStyle::font(style));
    label->setWordWrap(true);
    return label;
}

QLabel *secondaryText(const QString &text, ViewStyle::TextStyle style, QWidget *parent)
{
    QLabel *label = PaneWidgets::text(text, style, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *headline(const QString &text, QWidget *parent)
{
    return PaneWidgets::text(text, ViewStyle::TextStyle::headline, parent);
}

QLabel *selectableText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

void setTint(QLabel *label, ViewStyle::Tint tint)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::color(tint, QGuiApplication::palette()));
    label->setPalette(palette);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QFormLayout *labelledRows()
{
    auto *rows = new QFormLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return rows;
}

QLabel *linkNote(const QString &before, const QString &linkText, const QUrl &page, const QString &after,
                 QWidget *parent)
{
    QLabel *note = secondaryText({}, ViewStyle::TextStyle::caption, parent);
    note->setTextFormat(Qt::RichText);
    const QString address = QString::fromUtf8(page.toEncoded()).toHtmlEscaped();
    new LinkColour(note, before.toHtmlEscaped() + QStringLiteral("<a href=\"%1\" style=\"color: ").arg(address),
                   QStringLiteral("\">") + linkText.toHtmlEscaped() + QStringLiteral("</a>") + after.toHtmlEscaped());
    note->setOpenExternalLinks(true);
    note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return note;
}

QLabel *commandText(const QString &command, QWidget *parent)
{
    auto *label = new QLabel(command, parent);
    QFont font = ViewStyle::font(ViewStyle::TextStyle::caption);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMargin(commandPadding);
    label->setAutoFillBackground(false);
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(142, 142, 147, 26); border-radius: 4px; }"));
    return label;
}

QWidget *copyableCommand(const QString &command, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *line = commandText(command, row);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(line, 1);
    QAbstractButton *copy = symbolButton(QStringLiteral("doc.on.doc"), ViewStyle::Tint::primary,
                                         QStringLiteral("Copy to Clipboard"), row);
    QObject::connect(copy, &QAbstractButton::clicked, row, [command] { copyToClipboard(command); });
    layout->addWidget(copy);
    return row;
}

void copyToClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void makeProminent(QPushButton *button)
{
    new ProminentStyle(button);
}

QAbstractButton *symbolButton(const QString &symbol, ViewStyle::Tint tint, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcons::icon(symbol, tint));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}
