#pragma once

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/App/AppState.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// An application state over services of its own, so a test never touches the user's data: a log that keeps
// what it was given, and a settings file, a database and property files in a temporary folder; the Secret
// Service is the test run's (the private keyring of scripts/with-keyring).
class AppStateFixture
{
public:
    AppStateFixture();

    AppState &appState() { return *m_appState; }
    ConsoleLogger &logger() { return m_logger; }
    UserDefaults &defaults() { return m_defaults; }
    DatabaseManager &database() { return m_database; }
    PersistenceManager &persistence() { return m_persistence; }
    // A folder that lives as long as the fixture.
    QString folder() const { return m_folder.path(); }

    // Every line the log has applied so far, without its time stamp: "[INFO] message". The log applies its
    // lines from the event loop, so spin it (QTRY_*) before looking.
    const QStringList &logged() const { return m_logged; }

private:
    QTemporaryDir m_folder;
    QStringList m_logged;
    ConsoleLogger m_logger;
    UserDefaults m_defaults;
    DatabaseManager m_database;
    PersistenceManager m_persistence;
    std::unique_ptr<AppState> m_appState;
};
