#include "ClipsteadShared/Views/Task/ZoomedPreviewView.h"

#include "ClipsteadShared/Views/Common/PlainText.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize largestImage(1280, 720);
constexpr QSize failedArea(400, 300);

// A picture as large as it fits, keeping its proportions, up to its own size.
class FittedImage final : public QWidget
{
public:
    FittedImage(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override { return m_image.size(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = m_image.size().scaled(size().boundedTo(m_image.size()), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          m_image);
    }

private:
    const QImage m_image;
};

}

ZoomedPreviewView::ZoomedPreviewView(const ThumbnailCandidate &candidate, QWidget *parent)
    : QDialog(parent)
    , m_candidate(candidate)
{
    setWindowTitle(PlainText::windowTitle(candidate.caption()));
    setMinimumSize(600, 400);

    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *caption = new QLabel(candidate.caption(), header);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ViewStyle::font(ViewStyle::TextStyle::headline));
    auto *close = new QPushButton(QStringLiteral("Close"), header);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(caption);
    headerLayout->addStretch();
    headerLayout->addWidget(close);

    QImageReader reader(candidate.path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > largestImage.width() || size.height() > largestImage.height()))
        reader.setScaledSize(size.scaled(largestImage, Qt::KeepAspectRatio));
    const QImage picture = reader.read();
    QWidget *image = nullptr;
    if (picture.isNull()) {
        auto *failed = new QLabel(failedText, this);
        failed->setAlignment(Qt::AlignCenter);
        failed->setFixedSize(failedArea);
        image = failed;
    } else {
        image = new FittedImage(picture, this);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(image, 1);
}
