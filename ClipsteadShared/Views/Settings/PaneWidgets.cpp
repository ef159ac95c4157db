#include "ClipsteadShared/Views/Settings/PaneWidgets.h"

#include "ClipsteadShared/Views/Style/Contrast.h"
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

#include <functional>

namespace PaneWidgets {

namespace {

constexpr int commandPadding = 8;

QString prominentStyleSheet(const QPalette &palette)
{
    // The active colours, also while the button is disabled: the style sheet says how that looks.
    return ViewStyle::filledButtonStyleSheet(palette.color(QPalette::Active, QPalette::Highlight), palette,
                                             QStringLiteral("border-radius: 6px; padding: 5px 14px;"));
}

// Styles a widget again whenever the palette of `watched` changes: its own, or that of what it stands on. Styling
// it changes its palette in turn, so `restyle` changes nothing the second time round.
template<typename Widget>
class PaletteFollower : public QObject
{
public:
    PaletteFollower(Widget *widget, std::function<void(Widget *)> restyle, QWidget *watched = nullptr)
        : QObject(widget)
        , m_widget(widget)
        , m_restyle(std::move(restyle))
    {
        (watched ? watched : widget)->installEventFilter(this);
        m_restyle(widget);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            m_restyle(m_widget);
        return false;
    }

private:
    Widget *m_widget;
    std::function<void(Widget *)> m_restyle;
};

// The palette of what `widget` stands on: a style sheet makes a widget's own palette the one it had when the sheet
// was set.
QPalette groundPalette(const QWidget *widget)
{
    return widget->parentWidget() ? widget->parentWidget()->palette() : QGuiApplication::palette();
}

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

// Writes a label in its tint, made to read on the label's background as text must, and again whenever the palette
// changes: a tint as the desktop has it (red on a light window reads at about 3:1) is for symbols and fills.
class TextTint : public QObject
{
public:
    static constexpr QLatin1StringView name{"textTint"};

    explicit TextTint(QLabel *label)
        : QObject(label)
    {
        setObjectName(name);
        label->installEventFilter(this);
    }

    void setTint(ViewStyle::Tint tint)
    {
        m_tint = tint;
        recolour();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            recolour();
        return false;
    }

private:
    void recolour() const
    {
        auto *label = static_cast<QLabel *>(parent());
        QPalette palette = label->palette();
        const QColor colour = Contrast::standingOut(ViewStyle::color(m_tint, palette),
                                                    palette.color(QPalette::Window), Contrast::textMinimum);
        // Setting the palette changes it again, to what it already is the second time round.
        if (palette.color(QPalette::WindowText) != colour) {
            palette.setColor(QPalette::WindowText, colour);
            label->setPalette(palette);
        }
    }

    ViewStyle::Tint m_tint = ViewStyle::Tint::primary;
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
    auto *textTint = static_cast<TextTint *>(label->findChild<QObject *>(TextTint::name, Qt::FindDirectChildrenOnly));
    if (!textTint)
        textTint = new TextTint(label);
    textTint->setTint(tint);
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
    // In the text colour of the appearance in use. A label with a style sheet follows no palette: it kept the text
    // colour of the appearance it was made in, black on the dark appearance's grey.
    new PaletteFollower<QLabel>(
        label,
        [](QLabel *command) {
            const QString styleSheet =
                QStringLiteral("QLabel { background: rgba(142, 142, 147, 26); border-radius: 4px; color: %1; }")
                    .arg(groundPalette(command).color(QPalette::WindowText).name());
            if (command->styleSheet() != styleSheet)
                command->setStyleSheet(styleSheet);
        },
        parent);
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
    new PaletteFollower<QPushButton>(button, [](QPushButton *prominent) {
        // A style sheet makes the button's window its fill, so the colours come from what it stands on.
        const QString styleSheet = prominentStyleSheet(groundPalette(prominent));
        if (prominent->styleSheet() != styleSheet)
            prominent->setStyleSheet(styleSheet);
    });
}

void makeDestructive(QPushButton *button)
{
    new PaletteFollower<QPushButton>(button, [](QPushButton *destructive) {
        QPalette palette = destructive->palette();
        // The style fills a button with shades from the palette's button colour to a lighter one, by up to a
        // third in the dark: the text reads on all of them.
        const QColor face = palette.color(QPalette::Button);
        const QColor red = Contrast::standingOut(
            Contrast::standingOut(ViewStyle::color(ViewStyle::Tint::red, palette), face, Contrast::textMinimum),
            face.lighter(140), Contrast::textMinimum);
        if (palette.color(QPalette::ButtonText) != red) {
            palette.setColor(QPalette::ButtonText, red);
            destructive->setPalette(palette);
        }
    });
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
