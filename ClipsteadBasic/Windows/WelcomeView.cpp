#include "ClipsteadBasic/Windows/WelcomeView.h"

#include "ClipsteadBasic/Windows/ContentViewState.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Branding/PlayBadgeView.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr qreal badgeSize = 100;
// The explanation wraps at this width.
constexpr int explanationWidth = 400;

// A filled button in the accent colour at the large size.
QString prominentStyleSheet(const QPalette &palette)
{
    return ViewStyle::filledButtonStyleSheet(palette.color(QPalette::Highlight), palette,
                                             QStringLiteral("border-radius: 7px; padding: 7px 18px; font-size: 15px;"));
}

}

WelcomeView::WelcomeView(AppState &appState, ContentViewState &windowState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_windowState(windowState)
    , m_explanation(new QLabel(this))
    , m_createButton(new QPushButton(this))
    , m_refresh(this, [this] { refresh(); })
{
    auto *badge = new PlayBadgeView(badgeSize, this);
    auto *title = new QLabel(QStringLiteral("Clipstead"), this);
    QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::largeTitle);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
    m_explanation->setAlignment(Qt::AlignHCenter);
    m_explanation->setWordWrap(true);
    m_explanation->setFixedWidth(explanationWidth);
    m_createButton->setCursor(Qt::PointingHandCursor);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(m_explanation, 0, Qt::AlignHCenter);
    layout->addWidget(m_createButton, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_createButton, &QPushButton::clicked, this, &WelcomeView::createProject);
    m_refresh.follow(&appState, &AppState::rootItemsChanged);
    refresh();
}

QString WelcomeView::explanation(bool hasProjects)
{
    return hasProjects ? QStringLiteral("Select a project from the sidebar to begin, or create a new project below.")
                       : QStringLiteral("Select a project from the sidebar to begin, or create your first project "
                                        "below.");
}

QString WelcomeView::buttonTitle(bool hasProjects)
{
    return hasProjects ? QStringLiteral("Create a New Project") : QStringLiteral("Create Your First Project");
}

void WelcomeView::createProject()
{
    m_appState.addProject();
    m_windowState.setColumnVisibility(ContentViewState::ColumnVisibility::all);
    // The tree edit chose the new project in the application's selection; this window keeps its own.
    if (!m_appState.rootItems().isEmpty())
        m_windowState.setSelectedPrimitiveID(m_appState.rootItems().last().id);
}

void WelcomeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void WelcomeView::refresh()
{
    const bool hasProjects = !m_appState.rootItems().isEmpty();
    m_explanation->setText(explanation(hasProjects));
    // A wrapped label centred in its column would keep the height of one line.
    m_explanation->setFixedHeight(m_explanation->heightForWidth(explanationWidth));
    m_createButton->setText(buttonTitle(hasProjects));
    m_createButton->setStyleSheet(prominentStyleSheet(palette()));
}
