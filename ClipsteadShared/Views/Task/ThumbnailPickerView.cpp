#include "ClipsteadShared/Views/Task/ThumbnailPickerView.h"

#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/ResultHint.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidateListModel.h"
#include "ClipsteadShared/Views/Task/ThumbnailCellDelegate.h"
#include "ClipsteadShared/Views/Task/ZoomedPreviewView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Between two columns, and between two rows of cells.
constexpr int columnSpacing = 8;
constexpr int rowSpacing = 16;

// As many columns of at least a frame's width as fit, sharing the width evenly.
class AdaptiveGrid final : public FullHeightListView
{
public:
    explicit AdaptiveGrid(QWidget *parent)
        : FullHeightListView(parent)
    {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setMovement(QListView::Static);
        setUniformItemSizes(true);
        setSpacing(0);
        fitColumns(ThumbnailCellDelegate::frameSize.width());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        fitColumns(event->size().width());
        FullHeightListView::resizeEvent(event);
    }

private:
    void fitColumns(int width)
    {
        const int minimum = ThumbnailCellDelegate::frameSize.width();
        const int columns = std::max(1, (width + columnSpacing) / (minimum + columnSpacing));
        // The list wraps a row that reaches its last pixel, so the columns leave that one free.
        setGridSize(QSize(std::max(minimum, (width - 1) / columns), ThumbnailCellDelegate::contentHeight() + rowSpacing));
    }
};

}

ThumbnailPickerView::ThumbnailPickerView(QWidget *parent)
    : QWidget(parent)
    , m_model(new ThumbnailCandidateListModel(this))
    , m_heading(new QLabel(QStringLiteral("AI TOP RECOMMENDATIONS"), this))
    , m_grid(new AdaptiveGrid(this))
    , m_winner(new QWidget(this))
    , m_winnerIcon(new QLabel(m_winner))
    , m_winnerText(new QLabel(QStringLiteral("Winner Selected"), m_winner))
    , m_emptyText(makeResultHint(emptyText, this))
{
    m_heading->setFont(ViewStyle::systemFont(10, QFont::Bold));
    m_heading->setForegroundRole(QPalette::PlaceholderText);

    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new ThumbnailCellDelegate(m_grid));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_grid->setAccessibleName(QStringLiteral("AI Top Recommendations"));

    m_winnerText->setFont(ViewStyle::systemFont(11, QFont::Bold));
    auto *winnerLayout = new QHBoxLayout(m_winner);
    winnerLayout->setContentsMargins(0, 4, 0, 0);
    winnerLayout->setSpacing(4);
    winnerLayout->addWidget(m_winnerIcon);
    winnerLayout->addWidget(m_winnerText);
    winnerLayout->addStretch();
    applyStyle();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(m_heading);
    layout->addWidget(m_grid);
    layout->addWidget(m_winner);
    layout->addWidget(m_emptyText);
    layout->addStretch();

    m_pendingClick.setSingleShot(true);
    m_pendingClick.setInterval(QApplication::doubleClickInterval());
    connect(&m_pendingClick, &QTimer::timeout, this, [this] {
        if (const QModelIndex index = m_model->index(m_clickedRow); index.isValid())
            emit pathChosen(index.data(ThumbnailCandidateListModel::PathRole).toString());
    });
    connect(m_grid, &QAbstractItemView::clicked, this, &ThumbnailPickerView::clicked);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &ThumbnailPickerView::doubleClicked);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ThumbnailPickerView::refresh);
    refresh();
}

void ThumbnailPickerView::setCandidatesJSON(const QString &text)
{
    if (m_model->setCandidatesJSON(text) && isVisible())
        autoSelectBest();
}

void ThumbnailPickerView::setSelectedPath(const QString &path)
{
    m_model->setSelectedPath(path);
    refresh();
}

ZoomedPreviewView *ThumbnailPickerView::zoomedPreview() const
{
    return m_zoomed;
}

void ThumbnailPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->reloadImages();
    autoSelectBest();
}

void ThumbnailPickerView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void ThumbnailPickerView::applyStyle()
{
    const QColor green = ViewStyle::color(ViewStyle::Tint::green, palette());
    m_winnerIcon->setPixmap(SymbolIcons::icon(QStringLiteral("checkmark.seal.fill"), green).pixmap(13, 13));
    QPalette winnerPalette = m_winnerText->palette();
    winnerPalette.setColor(QPalette::WindowText, green);
    m_winnerText->setPalette(winnerPalette);
}

void ThumbnailPickerView::refresh()
{
    const bool hasCandidates = m_model->rowCount() > 0;
    m_heading->setVisible(hasCandidates);
    m_grid->setVisible(hasCandidates);
    m_winner->setVisible(hasCandidates && !m_model->selectedPath().isEmpty());
    m_emptyText->setVisible(!hasCandidates);
}

void ThumbnailPickerView::autoSelectBest()
{
    // Chosen once the change that showed the frames is over, since the choice is stored and saved at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (const std::optional<QString> best = m_model->bestChoice())
                emit pathChosen(*best);
        },
        Qt::QueuedConnection);
}

void ThumbnailPickerView::clicked(const QModelIndex &index)
{
    // A frame without a picture takes no double click, so its click chooses it at once.
    if (index.data(ThumbnailCandidateListModel::ImageRole).value<QImage>().isNull()) {
        emit pathChosen(index.data(ThumbnailCandidateListModel::PathRole).toString());
        return;
    }
    m_clickedRow = index.row();
    m_pendingClick.start();
}

void ThumbnailPickerView::doubleClicked(const QModelIndex &index)
{
    if (index.data(ThumbnailCandidateListModel::ImageRole).value<QImage>().isNull()) {
        emit pathChosen(index.data(ThumbnailCandidateListModel::PathRole).toString());
        return;
    }
    m_pendingClick.stop();
    zoom(index.row());
}

void ThumbnailPickerView::zoom(int row)
{
    auto *sheet = new ZoomedPreviewView(m_model->candidates().at(row), this);
    m_zoomed = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}
