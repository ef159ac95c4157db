#include "ClipsteadBasic/Windows/BasicSettingsView.h"

#include "ClipsteadShared/Views/Settings/AppearanceSettingsView.h"
#include "ClipsteadShared/Views/Settings/DestinationSettingsView.h"
#include "ClipsteadShared/Views/Settings/GeneralSettingsView.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/WhisperSettingsView.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr QSize smallestSize(500, 400);
constexpr int sidebarWidth = 190;

QString symbol(BasicSettingsView::Section section)
{
    switch (section) {
    case BasicSettingsView::Section::ai:
        return QStringLiteral("sparkles");
    case BasicSettingsView::Section::storage:
        return QStringLiteral("folder");
    case BasicSettingsView::Section::appearance:
        return QStringLiteral("paintbrush");
    }
    return {};
}

QVBoxLayout *stack(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}

QList<BasicSettingsView::Section> BasicSettingsView::allSections()
{
    return {Section::ai, Section::storage, Section::appearance};
}

QString BasicSettingsView::rawValue(Section section)
{
    switch (section) {
    case Section::ai:
        return QStringLiteral("AI & Transcribe");
    case Section::storage:
        return QStringLiteral("Storage & Paths");
    case Section::appearance:
        return QStringLiteral("Appearance");
    }
    return {};
}

std::optional<BasicSettingsView::Section> BasicSettingsView::section(const QString &rawValue)
{
    for (const Section candidate : allSections()) {
        if (BasicSettingsView::rawValue(candidate) == rawValue)
            return candidate;
    }
    return std::nullopt;
}

BasicSettingsView::BasicSettingsView(Section selectedSection, UserDefaults &defaults, AppState &appState,
                                     QWidget *parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_appState(appState)
    , m_selectedSection(selectedSection)
    , m_sidebar(new QListWidget(this))
    , m_detail(new QScrollArea(this))
{
    setMinimumSize(smallestSize);

    auto *sidebarColumn = new QWidget(this);
    QVBoxLayout *sidebarLayout = stack(sidebarColumn, 6);
    sidebarLayout->setContentsMargins(0, 10, 0, 0);
    QLabel *title = PaneWidgets::headline(QStringLiteral("Basic Settings"), sidebarColumn);
    title->setContentsMargins(12, 0, 12, 0);
    sidebarLayout->addWidget(title);
    sidebarLayout->addWidget(m_sidebar);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setIconSize(QSize(16, 16));
    for (const Section section : allSections())
        new QListWidgetItem(rawValue(section), m_sidebar);
    refreshSidebarIcons();
    // The chosen row is the selected one, however it was chosen: a click and the arrow keys make it the current
    // row as well, the accessibility bus's action selects it alone.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = m_sidebar->selectedItems();
        if (!chosen.isEmpty())
            setSelectedSection(allSections().value(m_sidebar->row(chosen.first())));
    });

    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *split = new QSplitter(this);
    split->setChildrenCollapsible(false);
    split->addWidget(sidebarColumn);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarWidth, smallestSize.width() * 2});
    stack(this, 0)->addWidget(split);

    showPage();
}

void BasicSettingsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshSidebarIcons();
    QWidget::changeEvent(event);
}

void BasicSettingsView::refreshSidebarIcons()
{
    // In the accent colour, and in the selection's text colour on the chosen row.
    const QSize size = m_sidebar->iconSize();
    const qreal scale = devicePixelRatioF();
    for (int row = 0; row < m_sidebar->count(); ++row) {
        const QString name = symbol(allSections().value(row));
        QIcon icon;
        icon.addPixmap(SymbolIcons::icon(name, ViewStyle::Tint::accent).pixmap(size, scale), QIcon::Normal);
        icon.addPixmap(SymbolIcons::icon(name, palette().color(QPalette::HighlightedText)).pixmap(size, scale),
                       QIcon::Selected);
        m_sidebar->item(row)->setIcon(icon);
    }
}

void BasicSettingsView::setSelectedSection(Section section)
{
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    showPage();
}

void BasicSettingsView::showPage()
{
    {
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(int(allSections().indexOf(m_selectedSection)));
    }

    // Each page is made afresh, so its panes read their keys as they are now.
    auto *content = new QWidget;
    QVBoxLayout *layout = stack(content, 20);
    layout->setContentsMargins(30, 30, 30, 30);
    QLabel *title = PaneWidgets::text(rawValue(m_selectedSection), ViewStyle::TextStyle::largeTitle, content);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(PaneWidgets::divider(content));

    switch (m_selectedSection) {
    case Section::ai:
        m_page = new QWidget(content);
        stack(m_page, 30)->addWidget(new WhisperSettingsView(m_defaults, m_page));
        break;
    case Section::storage: {
        m_page = new QWidget(content);
        QVBoxLayout *panes = stack(m_page, 30);
        panes->addWidget(new DestinationSettingsView(m_defaults, m_appState, m_page));
        panes->addWidget(PaneWidgets::divider(m_page));
        panes->addWidget(PaneWidgets::headline(QStringLiteral("Executables & Tools"), m_page));
        panes->addWidget(new GeneralSettingsView(m_defaults, m_page));
        break;
    }
    case Section::appearance:
        m_page = new AppearanceSettingsView(m_defaults, content);
        break;
    }
    layout->addWidget(m_page);
    layout->addStretch();
    // The old page goes with the scroll area's old content.
    m_detail->setWidget(content);
}
