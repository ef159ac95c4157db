#pragma once

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Services/CloudSyncService.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// An application state over services of its own, so a test never touches the user's data: a log that keeps
// what it was given; a settings file, a database and property files in a temporary folder; the back end (and
// its account sync, from a fixed machine id) at a given address (a loopback fake), or at none; an AI client of
// its own. The Secret Service is the test run's (the private keyring of scripts/with-keyring), and tasks run
// on the shared queue through `runTask` (the engine unless a test records the runs instead).
class AppStateFixture
{
public:
    explicit AppStateFixture(const QUrl &backendBaseUrl = {}, AppState::TaskRun runTask = &TaskRunner::run);

    AppState &appState() { return *m_appState; }
    ConsoleLogger &logger() { return m_logger; }
    UserDefaults &defaults() { return m_defaults; }
    DatabaseManager &database() { return m_database; }
    PersistenceManager &persistence() { return m_persistence; }
    BackendService &backend() { return m_backend; }
    GeminiAPI &gemini() { return m_gemini; }
    // A folder that lives as long as the fixture.
    QString folder() const { return m_folder.path(); }

    // Every line the log has applied so far, without its time stamp: "[INFO] message". The log applies its
    // lines from the event loop, so spin it (QTRY_*) before looking.
    const QStringList &logged() const { return m_logged; }
    // The same without the store's own lines (where it is, the version recorded).
    QStringList stateLines() const;

private:
    QTemporaryDir m_folder;
    QStringList m_logged;
    ConsoleLogger m_logger;
    UserDefaults m_defaults;
    DatabaseManager m_database;
    PersistenceManager m_persistence;
    BackendService m_backend;
    GeminiAPI m_gemini;
    CloudSyncService m_cloudSync;
    std::unique_ptr<AppState> m_appState;
};
