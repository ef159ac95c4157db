#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"

#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Style/Appearance.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

using ViewStyle::Tint;

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont markFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(ViewStyle::font(ViewStyle::TextStyle::title2).pixelSize());
    font.setBold(true);
    return font;
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The trimmer's main actions, filled with their tints.
QString filledButtonShape(const QString &padding)
{
    return QStringLiteral("border-radius: 6px; padding: %1; font-weight: bold;").arg(padding);
}

// A player's position bar: a click puts the playhead where it lands and the handle can be dragged on from
// there. A plain slider would step a page towards the click, and its range is in milliseconds.
class SeekBar final : public QSlider
{
public:
    explicit SeekBar(QWidget *parent)
        : QSlider(Qt::Horizontal, parent)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const QRect groove =
                    style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                // The handle's middle comes under the pointer; the slider then takes the press as one on it.
                const int offset = qRound(event->position().x()) - groove.x() - handle.width() / 2;
                setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), offset,
                                                                  groove.width() - handle.width(), option.upsideDown));
            }
        }
        QSlider::mousePressEvent(event);
    }
};

// Minutes and seconds of a playback position, as a player's controls show it.
QString clockText(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}

VideoTrimmerView::VideoTrimmerView(const QUuid &taskID, AppState &appState, UserDefaults &defaults,
                                   std::unique_ptr<VideoPlayer> player, QWidget *parent)
    : QWidget(parent)
    , m_player(player ? std::move(player) : std::make_unique<QtVideoPlayer>())
    , m_controller(new VideoTrimmerController(taskID, appState, defaults, *m_player, this))
    , m_pages(new QStackedWidget(this))
{
    setWindowTitle(title);
    setMinimumSize(800, 600);
    m_loadingPage = makeLoadingPage();
    m_playerPage = makePlayerPage();
    m_errorPage = makeErrorPage();
    for (QWidget *page : {m_loadingPage, m_playerPage, m_errorPage})
        m_pages->addWidget(page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_controller, &VideoTrimmerController::changed, this, &VideoTrimmerView::refresh);
    connect(m_controller, &VideoTrimmerController::closeRequested, this, &QWidget::close);
    connect(m_player.get(), &VideoPlayer::positionChanged, this, &VideoTrimmerView::refreshTransport);
    connect(m_player.get(), &VideoPlayer::durationChanged, this, &VideoTrimmerView::refreshTransport);
    connect(m_player.get(), &VideoPlayer::playingChanged, this, &VideoTrimmerView::refreshTransport);
    applyStyle();
    refresh();
}

VideoTrimmerView::~VideoTrimmerView()
{
    // The player outlives this view's widgets by a moment, so it must not reach them any more; the
    // controller, which uses the player, goes before it.
    m_player->disconnect(this);
    delete m_controller;
}

QWidget *VideoTrimmerView::makeLoadingPage()
{
    auto *page = new QWidget(this);
    auto *spinner = new QProgressBar(page);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    m_note = new QWidget(page);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAttribute(Qt::WA_StyledBackground);
    auto *noteText = secondaryLabel(QStringLiteral("Note: If the video screen stays black or only plays audio, it "
                                                   "might be an unsupported codec (like VP9)."),
                                    ViewStyle::font(ViewStyle::TextStyle::caption), m_note);
    noteText->setForegroundRole(QPalette::WindowText);
    noteText->setAlignment(Qt::AlignCenter);
    noteText->setWordWrap(true);
    QFont bold = ViewStyle::font(ViewStyle::TextStyle::caption);
    bold.setBold(true);
    auto *remedy = plainLabel(QStringLiteral("Try running the 'Convert to H.264' task first."), bold, m_note);
    remedy->setAlignment(Qt::AlignCenter);
    auto *noteLayout = new QVBoxLayout(m_note);
    noteLayout->setContentsMargins(20, 20, 20, 20);
    noteLayout->setSpacing(8);
    noteLayout->addWidget(noteText);
    noteLayout->addWidget(remedy);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(secondaryLabel(QStringLiteral("Loading video for trimming..."), font(), page), 0, Qt::AlignHCenter);
    layout->addWidget(m_note);
    layout->addStretch();
    return page;
}

QWidget *VideoTrimmerView::makePlayerPage()
{
    auto *page = new QWidget(this);
    m_video = m_player->createVideoOutput(page);
    m_video->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_video->setMinimumHeight(180);
    auto *screen = new QWidget(page);
    screen->setAutoFillBackground(true);
    QPalette black = screen->palette();
    black.setColor(QPalette::Window, Qt::black);
    screen->setPalette(black);
    auto *screenLayout = new QVBoxLayout(screen);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->setSpacing(0);
    screenLayout->addWidget(m_video, 1);
    screenLayout->addWidget(makeTransportBar());

    auto *panel = new QWidget(page);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);

    m_header = new QWidget(panel);
    // However long the job's name and description, they take the width there is and no more.
    m_jobName = new ElidedLabel(1, m_header);
    QFont nameFont = ViewStyle::font(ViewStyle::TextStyle::title2);
    nameFont.setBold(true);
    m_jobName->setFont(nameFont);
    m_jobDescription = new ElidedLabel(2, m_header);
    m_jobDescription->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    m_jobDescription->setForegroundRole(QPalette::PlaceholderText);
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 8);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(m_jobName);
    headerLayout->addWidget(m_jobDescription);

    const auto markPanel = [panel](const QString &caption, QLabel *&time, QPushButton *&mark, const QString &text,
                                   const QString &symbol) {
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        column->addWidget(secondaryLabel(caption, ViewStyle::systemFont(10, QFont::Bold), panel));
        time = plainLabel({}, markFont(), panel);
        column->addWidget(time);
        mark = new QPushButton(SymbolIcons::icon(symbol, ViewStyle::Tint::onFill), text, panel);
        mark->setCursor(Qt::PointingHandCursor);
        column->addWidget(mark, 0, Qt::AlignLeft);
        return column;
    };
    auto *marks = new QHBoxLayout;
    marks->setContentsMargins(0, 20, 0, 0);
    marks->setSpacing(40);
    marks->addStretch();
    marks->addLayout(markPanel(QStringLiteral("START POINT"), m_startTime, m_markStart, QStringLiteral("MARK START"),
                               QStringLiteral("arrow.right.to.line.alt")));
    marks->addLayout(markPanel(QStringLiteral("END POINT"), m_endTime, m_markEnd, QStringLiteral("MARK END"),
                               QStringLiteral("arrow.left.to.line.alt")));
    marks->addStretch();

    auto *divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    m_clearAll = new QPushButton(QStringLiteral("Clear All"), panel);
    m_clearAll->setFlat(true);
    m_clearAll->setForegroundRole(QPalette::PlaceholderText);
    auto *close = new QPushButton(QStringLiteral("Close"), panel);
    m_saveAndFinish = new QPushButton(QStringLiteral("SAVE && FINISH"), panel);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->addWidget(m_clearAll);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(m_saveAndFinish);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(30, 30, 30, 30);
    panelLayout->setSpacing(20);
    panelLayout->addWidget(m_header);
    panelLayout->addLayout(marks);
    panelLayout->addWidget(divider);
    panelLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(screen, 1);
    layout->addWidget(panel);

    connect(m_markStart, &QPushButton::clicked, m_controller, &VideoTrimmerController::markStart);
    connect(m_markEnd, &QPushButton::clicked, m_controller, &VideoTrimmerController::markEnd);
    connect(m_clearAll, &QPushButton::clicked, m_controller, &VideoTrimmerController::clearAll);
    connect(close, &QPushButton::clicked, m_controller, &VideoTrimmerController::close);
    connect(m_saveAndFinish, &QPushButton::clicked, m_controller, &VideoTrimmerController::saveAndFinish);
    return page;
}

QWidget *VideoTrimmerView::makeTransportBar()
{
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    // A player's controls are dark in either appearance, as the screen above them is.
    QPalette controls = Appearance::palette(Appearance::ColorScheme::dark, {});
    controls.setColor(QPalette::Window, QColor(28, 28, 30));
    controls.setColor(QPalette::WindowText, Qt::white);
    controls.setColor(QPalette::ButtonText, Qt::white);
    bar->setPalette(controls);
    m_playPause = new QToolButton(bar);
    m_position = new SeekBar(bar);
    m_position->setAccessibleName(QStringLiteral("Playback Position"));
    m_playhead = plainLabel({}, QFontDatabase::systemFont(QFontDatabase::FixedFont), bar);
    m_fullScreen = new QToolButton(bar);
    m_fullScreen->setAutoRaise(true);
    m_fullScreen->setToolTip(QStringLiteral("Full Screen"));
    m_fullScreen->setAccessibleName(m_fullScreen->toolTip());
    m_fullScreen->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.left.and.down.right.and.arrow.up.right.and.down.left"),
                                            controls.color(QPalette::ButtonText)));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_playPause);
    layout->addWidget(m_position, 1);
    layout->addWidget(m_playhead);
    layout->addWidget(m_fullScreen);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    // However the bar is moved: a drag, a click, a key, or a value set through the accessibility bus, which
    // neither drags nor triggers an action. What the bar shows of playback is set with its signals held back.
    connect(m_position, &QSlider::valueChanged, this, [this](int position) { m_player->setPosition(position); });
    // Only a video widget fills the screen. It leaves it on no key of its own, so the window watches it for
    // Escape and a double click, the ways out a user tries first; once the picture covers the screen, the
    // button that brought it there is out of reach.
    if (auto *video = qobject_cast<QVideoWidget *>(m_video)) {
        connect(m_fullScreen, &QToolButton::clicked, video, [video] { video->setFullScreen(!video->isFullScreen()); });
        video->installEventFilter(this);
    } else {
        m_fullScreen->hide();
    }
    return bar;
}

QWidget *VideoTrimmerView::makeErrorPage()
{
    auto *page = new QWidget(this);
    m_errorIcon = new QLabel(page);
    m_errorMessage = plainLabel({}, ViewStyle::font(ViewStyle::TextStyle::caption), page);
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *close = new QPushButton(QStringLiteral("Close"), page);
    connect(close, &QPushButton::clicked, m_controller, &VideoTrimmerController::close);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(QStringLiteral("Failed to load video"), ViewStyle::font(ViewStyle::TextStyle::headline),
                                 page),
                      0, Qt::AlignHCenter);
    layout->addWidget(m_errorMessage);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

void VideoTrimmerView::applyStyle()
{
    const QPalette &colors = palette();
    m_note->setStyleSheet(QStringLiteral("QWidget#note { background: %1; border-radius: 8px; }")
                              .arg(cssColor(ViewStyle::withOpacity(ViewStyle::color(Tint::orange, colors), 0.1))));
    const auto filled = [&colors](Tint tint, const QString &padding) {
        return ViewStyle::filledButtonStyleSheet(ViewStyle::color(tint, colors), colors, filledButtonShape(padding));
    };
    m_markStart->setStyleSheet(filled(Tint::green, QStringLiteral("8px 12px")));
    m_markEnd->setStyleSheet(filled(Tint::red, QStringLiteral("8px 12px")));
    m_saveAndFinish->setStyleSheet(filled(Tint::accent, QStringLiteral("5px 12px")));
    m_errorIcon->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), ViewStyle::color(Tint::red, colors))
            .pixmap(40, 40));
}

void VideoTrimmerView::refresh()
{
    const VideoTrimmerController &trimmer = *m_controller;
    switch (trimmer.display()) {
    case VideoTrimmerController::Display::Loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case VideoTrimmerController::Display::Player:
        m_pages->setCurrentWidget(m_playerPage);
        break;
    case VideoTrimmerController::Display::Error:
        m_pages->setCurrentWidget(m_errorPage);
        break;
    }
    m_errorMessage->setText(trimmer.errorMessage().value_or(QString()));
    const std::optional<VideoTrimmerController::JobHeader> header = trimmer.jobHeader();
    m_header->setVisible(header.has_value());
    if (header) {
        m_jobName->setText(header->name);
        m_jobDescription->setText(header->description);
        m_jobDescription->setVisible(!header->description.isEmpty());
    }
    m_startTime->setText(trimmer.startTime());
    m_endTime->setText(trimmer.endTime().isEmpty() ? VideoTrimmerController::noEndMark : trimmer.endTime());
    refreshTransport();
}

void VideoTrimmerView::refreshTransport()
{
    const qint64 duration = m_player->duration();
    const qint64 position = m_player->position();
    m_playPause->setIcon(SymbolIcons::icon(m_player->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                           m_playPause->palette().color(QPalette::ButtonText)));
    // Each names what a click does now, for the eye and for a screen reader.
    m_playPause->setToolTip(m_player->isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playPause->setAccessibleName(m_playPause->toolTip());
    {
        // Following playback is not a move of the playhead.
        const QSignalBlocker following(m_position);
        m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
        if (!m_position->isSliderDown())
            m_position->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
    }
    m_playhead->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
}

void VideoTrimmerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_appeared, true))
        m_controller->appear();
}

void VideoTrimmerView::closeEvent(QCloseEvent *event)
{
    if (m_appeared)
        m_controller->disappear();
    m_appeared = false;
    QWidget::closeEvent(event);
}

bool VideoTrimmerView::eventFilter(QObject *watched, QEvent *event)
{
    auto *video = qobject_cast<QVideoWidget *>(watched);
    if (video && video == m_video && video->isFullScreen()) {
        const bool leaves = event->type() == QEvent::MouseButtonDblClick
            || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape);
        if (leaves) {
            video->setFullScreen(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VideoTrimmerView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}
