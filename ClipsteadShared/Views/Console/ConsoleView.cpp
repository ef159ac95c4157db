#include "ClipsteadShared/Views/Console/ConsoleView.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Primitive.h"
#include "ClipsteadShared/Views/Console/ConsoleLogModel.h"
#include "ClipsteadShared/Views/Console/ConsoleTitle.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int headerPadding = 12;
constexpr int logPadding = 8;
constexpr qreal subheadlineSize = 11;
constexpr qreal logFontSize = 12;
constexpr int symbolSize = 12;
const QColor logBackground(0, 0, 0, 230);
const QColor logText(255, 159, 10);

QFont logFont()
{
    QFont font = QGuiApplication::font();
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(logFontSize));
    return font;
}

// The header's band: the control background with a black line over its top and one over its bottom edge.
class HeaderBand : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.fillRect(QRect(0, 0, width(), 1), Qt::black);
        painter.fillRect(QRect(0, height() - 1, width(), 1), Qt::black);
    }
};

// A window with its lower half filled: the minimise button's symbol, drawn in the button's text colour.
QIcon minimizeSymbol(const QColor &color)
{
    QPixmap picture(QSize(symbolSize, symbolSize) * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0.75, 1.75, symbolSize - 1.5, symbolSize - 3.5);
    painter.setPen(QPen(color, 1.2));
    painter.drawRoundedRect(frame, 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(frame.left(), frame.center().y(), frame.width(), frame.height() / 2), 2, 2);
    painter.end();
    return QIcon(picture);
}

// Paints each line whole, wrapped to the width of the view, as long lines of commands and paths need.
class LineDelegate : public QStyledItemDelegate
{
public:
    LineDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = std::max(1, m_view->viewport()->width() - 2 * logPadding);
        const QRect bounds = option.fontMetrics.boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2),
                                                             flags, index.data().toString());
        return {width, std::max(bounds.height(), option.fontMetrics.height())};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
            painter->setPen(option.palette.color(QPalette::HighlightedText));
        } else {
            painter->setPen(logText);
        }
        painter->setFont(option.font);
        painter->drawText(option.rect, flags, index.data().toString());
        painter->restore();
    }

private:
    static constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
    QListView *m_view;
};

}

ConsoleView::ConsoleView(ConsoleLogger &logger, std::chrono::milliseconds resetDelay, QWidget *parent)
    : QWidget(parent)
    , m_logger(logger)
    , m_model(new ConsoleLogModel(logger, this))
    , m_title(new ConsoleTitle(resetDelay, this))
    , m_titleLabel(new QLabel(this))
    , m_minimizeButton(new QToolButton(this))
    , m_logView(new QListView(this))
{
    auto *header = new HeaderBand(this);
    header->setFixedHeight(collapsedHeight);
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(qRound(subheadlineSize));
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setTextFormat(Qt::PlainText);
    auto *divider = new QFrame(header);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_minimizeButton->setAutoRaise(true);
    m_minimizeButton->setIconSize(QSize(symbolSize, symbolSize));
    m_minimizeButton->setToolTip(QStringLiteral("Show or hide the output"));
    m_minimizeButton->setAccessibleName(m_minimizeButton->toolTip());
    connect(m_minimizeButton, &QToolButton::clicked, this, [this] { setMinimized(!m_isMinimized); });
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(headerPadding, 6, headerPadding, 6);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(m_titleLabel);
    headerLayout->addStretch();
    headerLayout->addWidget(divider);
    headerLayout->addWidget(m_minimizeButton);

    m_logView->setModel(m_model);
    m_logView->setItemDelegate(new LineDelegate(m_logView));
    m_logView->setFont(logFont());
    m_logView->setResizeMode(QListView::Adjust);
    m_logView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_logView->setFrameShape(QFrame::NoFrame);
    m_logView->setStyleSheet(QStringLiteral("QListView { background: rgba(0, 0, 0, 230); border-top: 1px solid black;"
                                            " padding: %1px; }")
                                 .arg(logPadding));
    auto *copy = new QAction(QStringLiteral("Copy"), m_logView);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_model->text(m_logView->selectionModel()->selectedRows()));
    });
    m_logView->addAction(copy);
    m_logView->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_logView, 1);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ConsoleView::scrollToEndLater);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ConsoleView::scrollToEndLater);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ConsoleView::scrollToEndLater);
    connect(m_title, &ConsoleTitle::textChanged, this, &ConsoleView::refreshTitle);
    connect(&logger, &ConsoleLogger::latestErrorMessageChanged, this, [this] {
        if (const std::optional<QString> message = m_logger.latestErrorMessage())
            m_title->showTemporaryTitle(QStringLiteral("❌ ") + *message);
    });
    connect(&logger, &ConsoleLogger::lastSelectionMessageChanged, this, [this] {
        if (const std::optional<QString> message = m_logger.lastSelectionMessage())
            m_title->showTemporaryTitle(*message);
    });

    m_minimizeButton->setIcon(minimizeSymbol(palette().color(QPalette::PlaceholderText)));
    refreshTitle();
    setMinimized(true);
}

void ConsoleView::setSelectedPrimitive(const std::shared_ptr<Primitive> &item)
{
    const std::optional<QUuid> id = item ? std::optional<QUuid>(item->id()) : std::nullopt;
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    if (item)
        m_title->showTemporaryTitle(ConsoleTitle::title(item.get()));
    else
        m_title->showOutput();
}

void ConsoleView::setMinimized(bool minimized)
{
    m_isMinimized = minimized;
    m_logView->setVisible(!minimized);
    setFixedHeight(minimized ? collapsedHeight : expandedHeight);
}

void ConsoleView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        m_minimizeButton->setIcon(minimizeSymbol(palette().color(QPalette::PlaceholderText)));
    QWidget::changeEvent(event);
}

QString ConsoleView::title() const
{
    return m_title->text();
}

void ConsoleView::scrollToEndLater()
{
    // The log area follows new lines only while it is shown.
    if (m_isMinimized || m_isScrollPending)
        return;
    m_isScrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isScrollPending = false;
            m_logView->scrollToBottom();
        },
        Qt::QueuedConnection);
}

void ConsoleView::refreshTitle()
{
    m_titleLabel->setText(m_title->text());
}
