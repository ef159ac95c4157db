#pragma once

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Services/CloudSyncService.h"

#include <QString>
#include <QUrl>

// An application state over a settings file, database and property files of its own below `folder`, logging
// nowhere and reaching no back end; `gemini` is the benchmark's own.
struct BenchAppState
{
    BenchAppState(const QString &folder, GeminiAPI &gemini)
        : defaults(folder + QStringLiteral("/settings.ini"), KeychainManager::shared(), logger)
        , database(folder + QStringLiteral("/data"), logger)
        , persistence(database, PropertyStore(folder + QStringLiteral("/properties")))
        , cloudSync(QString(), {}, HttpClient::shared(), logger)
        , appState(AppState::Services{.logger = logger,
                                      .defaults = defaults,
                                      .keychain = KeychainManager::shared(),
                                      .persistence = persistence,
                                      .backend = backend,
                                      .gemini = gemini,
                                      .cloudSync = cloudSync,
                                      .queue = BatchQueueManager::shared()})
    {
    }

    ConsoleLogger logger{[](const QByteArray &) {}};
    UserDefaults defaults;
    DatabaseManager database;
    PersistenceManager persistence;
    BackendService backend{QUrl()};
    CloudSyncService cloudSync;
    AppState appState;
};
