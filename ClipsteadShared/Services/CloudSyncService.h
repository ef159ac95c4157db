#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class ConsoleLogger;

// The account's standing as the back end reports it.
struct SyncVerifyResponse
{
    QString email;
    qint64 aiBalance = 0;
    bool isPro = false;
    QStringList groups;
};

// Tells the back end which user runs the application on which machine and hears back the account's credits,
// pro status and groups. Every outcome is logged; every failure is simply no reply.
class CloudSyncService
{
public:
    // `backendUrl`: the sync endpoint's address. `machineIdFiles`: where the system's machine id is looked for,
    // in order.
    CloudSyncService(QString backendUrl, QStringList machineIdFiles, HttpClient &http, ConsoleLogger &logger);
    virtual ~CloudSyncService() = default;

    // On the back end's configured address and the system's machine id.
    static CloudSyncService &shared();
    static QStringList systemMachineIdFiles();

    const QString &backendUrl() const { return m_backendUrl; }

    // This machine as the back end knows it: a UUID derived from the system's machine id for this application
    // alone, so the machine id itself never leaves the computer and other services cannot match the two. None
    // when no machine id file holds a valid id.
    virtual std::optional<QString> getMachineID() const;

    // The account's standing, or none when anything fails (each failure is logged). `token`, when given, goes
    // along as the bearer token.
    virtual QCoro::Task<std::optional<SyncVerifyResponse>> syncAccount(QString email, std::optional<QString> token);

private:
    QString m_backendUrl;
    QStringList m_machineIdFiles;
    HttpClient &m_http;
    ConsoleLogger &m_logger;
};
