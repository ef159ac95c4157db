#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class QLabel;
class QListWidget;
class QScrollArea;
class UserDefaults;

// The settings window's content: a sidebar of sections and, beside it, the page of the chosen section with
// its panes. The panes edit their keys in place, so there is nothing to save or apply; the window itself
// reads and writes no key, and the chosen section is forgotten when the window closes.
class BasicSettingsView : public QWidget
{
    Q_OBJECT

public:
    enum class Section { ai, storage, appearance };

    // The sections in sidebar order.
    static QList<Section> allSections();
    // The section's sidebar label and page title.
    static QString rawValue(Section section);
    static std::optional<Section> section(const QString &rawValue);

    BasicSettingsView(Section selectedSection, UserDefaults &defaults, AppState &appState, QWidget *parent = nullptr);

    Section selectedSection() const { return m_selectedSection; }
    void setSelectedSection(Section section);

    // The page now shown, below the title.
    QWidget *page() const { return m_page; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showPage();
    void refreshSidebarIcons();

    UserDefaults &m_defaults;
    AppState &m_appState;
    Section m_selectedSection;
    QListWidget *m_sidebar;
    QScrollArea *m_detail;
    QWidget *m_page = nullptr;
};
