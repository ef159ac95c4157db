#pragma once

#include <QString>
#include <QWidget>

class AppState;
class QPushButton;
class SettingsBinder;
class UserDefaults;

// The two working folders: the shadow folder, where tasks keep their intermediate files
// ("shadowFolderPath"), and the publish folder, where "Publish to Folder" tasks deliver by default
// ("publishFolderPath"); and the clearing of the shadow folder's recreatable media, with their size.
class DestinationSettingsView : public QWidget
{
    Q_OBJECT

public:
    DestinationSettingsView(UserDefaults &defaults, AppState &appState, QWidget *parent = nullptr);

    // Lets the user choose a folder and stores its path under `key`; a cancelled choice changes nothing.
    // The folder is stored as chosen: nothing checks or creates it. Its field takes a typed folder only as a
    // full path, and says so beside it.
    void selectFolder(const QString &key);

    // Asks whether to delete the shadow folder's recreatable media; only a confirmed answer deletes them. A
    // clearing that fails says why in a message, and how many files it removed before.
    void confirmClearingShadowFiles();

private:
    void sayClearingFailed(const QString &failure, qsizetype removed);
    QWidget *folderSection(const QString &title, const QString &explanation, const QString &key);
    QPushButton *clearShadowFilesButton(QWidget *parent);

    SettingsBinder *m_binder;
    AppState &m_appState;
};
