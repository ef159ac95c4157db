#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class CopyFeedback;
class HelpPopover;
class QLabel;
class SettingsBinder;
class UserDefaults;

// Where the outside programs of the shell tasks live, whether yt-dlp takes the browser's cookies, a check
// that the paths name executable files, and how to install each program.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);

    // Checks every tool's path as it is stored now; each row then shows whether its file is there and may be
    // run, until the next check.
    void verifyTools();
    const QMap<QString, bool> &verificationResults() const { return m_verificationResults; }

    // Opens the install help of the row, or closes it when it is that row's already; one is open at a time.
    void toggleHelp(const QString &label);
    std::optional<QString> showingHelpFor() const { return m_showingHelpFor; }

    CopyFeedback &copyFeedback() const { return *m_copyFeedback; }

private:
    void refreshStatusIcons();
    void setShowingHelpFor(const std::optional<QString> &label);

    SettingsBinder *m_binder;
    CopyFeedback *m_copyFeedback;
    HelpPopover *m_popover;
    QMap<QString, bool> m_verificationResults;
    std::optional<QString> m_showingHelpFor;
    QHash<QString, QLabel *> m_statusIcons;
    QHash<QString, QWidget *> m_helpButtons;
};
