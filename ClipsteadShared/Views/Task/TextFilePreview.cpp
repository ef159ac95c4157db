#include "ClipsteadShared/Views/Task/TextFilePreview.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/ResultHint.h"
#include "ClipsteadShared/Views/Task/TextFilePreviewModel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

TextFilePreview::TextFilePreview(QWidget *parent)
    : QWidget(parent)
    , m_model(new TextFilePreviewModel(this))
    , m_pages(new QStackedWidget(this))
    , m_spinnerPage(new QWidget(this))
    , m_text(new QPlainTextEdit(this))
    , m_placeholder(makeResultHint(TextFilePreviewModel::placeholderText, this))
{
    auto *spinner = new QProgressBar(m_spinnerPage);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);

    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(ViewStyle::font(ViewStyle::TextStyle::caption).pixelSize());
    m_text->setFont(monospaced);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setFrameShape(QFrame::NoFrame);
    // Black at 5% darkens whatever is behind it, light or dark.
    m_text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(0, 0, 0, 13); border-radius: 8px; padding: 8px; }"));

    m_placeholder->setContentsMargins(8, 8, 8, 8);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setWordWrap(true);

    m_pages->addWidget(m_spinnerPage);
    m_pages->addWidget(m_text);
    m_pages->addWidget(m_placeholder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // The text is set only when it changed, so a reader's scroll position and selection survive other changes.
    connect(m_model, &TextFilePreviewModel::contentChanged, this, [this] {
        m_text->setPlainText(m_model->content());
        refresh();
    });
    connect(m_model, &TextFilePreviewModel::isLoadingChanged, this, &TextFilePreview::refresh);
    refresh();
}

void TextFilePreview::setFilePath(const QString &path)
{
    m_model->setFilePath(path);
}

QWidget *TextFilePreview::currentPage() const
{
    return m_pages->currentWidget();
}

void TextFilePreview::refresh()
{
    switch (m_model->display()) {
    case TextFilePreviewModel::Display::Spinner:
        m_pages->setCurrentWidget(m_spinnerPage);
        break;
    case TextFilePreviewModel::Display::Text:
        m_pages->setCurrentWidget(m_text);
        break;
    case TextFilePreviewModel::Display::Placeholder:
        m_pages->setCurrentWidget(m_placeholder);
        break;
    }
}

void TextFilePreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A file changed on disk is read again when the preview comes back on screen, not while it is shown.
    if (!event->spontaneous())
        m_model->loadContent();
}
