#include "ClipsteadShared/Services/CloudSyncService.h"

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/BackendService.h"

#include <QFile>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <utility>

namespace {

// This application's key for deriving its own machine id, by the same rule as systemd's app-specific ids:
// `systemd-id128 machine-id --app-specific=1811ad4bbd6544828ba19bb62bf0630d` prints the id that is sent.
const QByteArray applicationKey = QByteArray::fromHex("1811ad4bbd6544828ba19bb62bf0630d");

// The 16 bytes of a machine id file's text: 32 hexadecimal digits, blanks and line breaks around them allowed.
std::optional<QByteArray> machineIdBytes(const QByteArray &fileText)
{
    const QString text = Text::trimmed(QString::fromUtf8(fileText));
    if (text.size() != 32)
        return std::nullopt;
    for (const QChar character : text) {
        const char16_t unit = character.toLower().unicode();
        if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

QString applicationSpecificId(const QByteArray &machineId)
{
    QByteArray id = QMessageAuthenticationCode::hash(applicationKey, machineId, QCryptographicHash::Sha256).left(16);
    // Marked as a random (version 4) UUID, as systemd does.
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces).toUpper();
}

HttpClient::Request verifyRequest(const QUrl &url, const QString &email, const QString &machineId,
                                  const std::optional<QString> &token)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.setJsonBody(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("machineID"), machineId}});
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    return request;
}

SyncVerifyResponse decodeReply(const QByteArray &body)
{
    const JsonReader reply = JsonReader::parse(body);
    return SyncVerifyResponse{reply.member(QStringLiteral("email")).string(),
                              reply.member(QStringLiteral("aiBalance")).integer(),
                              reply.member(QStringLiteral("isPro")).boolean(),
                              reply.member(QStringLiteral("groups")).strings()};
}

}

CloudSyncService::CloudSyncService(QString backendUrl, QStringList machineIdFiles, HttpClient &http,
                                   ConsoleLogger &logger)
    : m_backendUrl(std::move(backendUrl))
    , m_machineIdFiles(std::move(machineIdFiles))
    , m_http(http)
    , m_logger(logger)
{
}

CloudSyncService &CloudSyncService::shared()
{
    static CloudSyncService *const service =
        new CloudSyncService(BackendService::shared().syncVerifyUrl().toString(), systemMachineIdFiles(),
                             HttpClient::shared(), ConsoleLogger::shared());
    return *service;
}

QStringList CloudSyncService::systemMachineIdFiles()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

std::optional<QString> CloudSyncService::getMachineID() const
{
    for (const QString &path : m_machineIdFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const std::optional<QByteArray> machineId = machineIdBytes(file.read(4096)))
            return applicationSpecificId(*machineId);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<SyncVerifyResponse>> CloudSyncService::syncAccount(QString email,
                                                                               std::optional<QString> token)
{
    const std::optional<QString> machineId = getMachineID();
    if (!machineId) {
        m_logger.error(QStringLiteral("☁️ CloudSync: Failed to retrieve MachineID."));
        co_return std::nullopt;
    }
    m_logger.info(QStringLiteral("☁️ CloudSync: Initiating sync for ") + email + QStringLiteral(" (Machine: ")
                  + *machineId + QStringLiteral(")..."));
    if (!Text::isValidUrl(m_backendUrl))
        co_return std::nullopt;

    const QString networkError = QStringLiteral("☁️ CloudSync: Network error during sync - ");
    HttpClient::Response response;
    try {
        response = co_await m_http.send(verifyRequest(QUrl(m_backendUrl), email, *machineId, token));
    } catch (const HttpClient::TransportError &error) {
        m_logger.error(networkError + error.description());
        co_return std::nullopt;
    }

    if (!response.statusCode) {
        m_logger.error(QStringLiteral("☁️ CloudSync: Invalid server response."));
        co_return std::nullopt;
    }
    if (*response.statusCode == 401) {
        m_logger.error(QStringLiteral("☁️ CloudSync: Unauthorized. Token may be expired."));
        co_return std::nullopt;
    }
    if (*response.statusCode != 200) {
        m_logger.error(QStringLiteral("☁️ CloudSync: Server returned error status ")
                       + QString::number(*response.statusCode) + u'.');
        co_return std::nullopt;
    }
    try {
        const SyncVerifyResponse reply = decodeReply(response.body);
        m_logger.info(QStringLiteral("☁️ CloudSync: Sync successful. Balance: ") + QString::number(reply.aiBalance)
                      + QStringLiteral(", Pro: ") + (reply.isPro ? QStringLiteral("true") : QStringLiteral("false")));
        co_return reply;
    } catch (const JsonReader::Error &error) {
        m_logger.error(networkError + error.description());
        co_return std::nullopt;
    }
}
