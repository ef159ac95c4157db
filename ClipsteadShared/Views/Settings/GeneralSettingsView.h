#pragma once

#include "ClipsteadShared/Views/Settings/ToolVerification.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class CopyFeedback;
class HelpPopover;
class QFormLayout;
class QLabel;
class QPushButton;
class SettingsBinder;
class UserDefaults;

// Where the outside programs of the shell tasks live, whether yt-dlp takes the browser's cookies, a check
// that the paths name executable files, and how to install each program.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);

    // Checks every tool's path as it is stored now; each row then shows whether the tool can be used, and why
    // not when its adapter said so, until the next check. The button waits while the adapters answer.
    QCoro::Task<> verifyTools();
    bool isVerifying() const { return m_isVerifying; }
    const QMap<QString, ToolVerification::Result> &verificationResults() const { return m_verificationResults; }

    // Opens the install help of the row, or closes it when it is that row's already; one is open at a time.
    void toggleHelp(const QString &label);
    std::optional<QString> showingHelpFor() const { return m_showingHelpFor; }

    CopyFeedback &copyFeedback() const { return *m_copyFeedback; }

private:
    void refreshStatus();
    void setShowingHelpFor(const std::optional<QString> &label);

    SettingsBinder *m_binder;
    CopyFeedback *m_copyFeedback;
    HelpPopover *m_popover;
    QFormLayout *m_toolRows;
    QPushButton *m_verifyButton;
    bool m_isVerifying = false;
    QMap<QString, ToolVerification::Result> m_verificationResults;
    std::optional<QString> m_showingHelpFor;
    QHash<QString, QLabel *> m_statusIcons;
    QHash<QString, QLabel *> m_reasons;
    QHash<QString, QWidget *> m_helpButtons;
};
