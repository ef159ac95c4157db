#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadShared/Services/CloudSyncService.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// What the systemd rule for application-specific ids gives for these machine ids and this application's key
// (worked out apart from the code, with HMAC-SHA256 in Python).
const QString idOfFirstMachine = QStringLiteral("EB3B6AA7-7BEE-4A5A-A763-2259D195FD09");
const QString idOfSecondMachine = QStringLiteral("700682C7-3742-4C83-8871-E376B73548B6");

// A sync client on a loopback back end, with machine id files in a scratch folder and its own log.
struct Fixture
{
    QTemporaryDir folder;
    FakeHttpPeer peer;
    HttpClient http;
    QStringList lines;
    ConsoleLogger logger{[this](const QByteArray &line) {
        // Without the time stamp: "[LEVEL] message".
        lines.append(QString::fromUtf8(line).mid(13).trimmed());
    }};
    std::unique_ptr<CloudSyncService> service;

    explicit Fixture(const QList<QByteArray> &machineIdFiles = {"0123456789abcdef0123456789abcdef\n"},
                     const QString &backendUrl = {})
    {
        QStringList paths;
        for (qsizetype i = 0; i < machineIdFiles.size(); ++i) {
            paths.append(folder.filePath(QStringLiteral("machine-id-%1").arg(i)));
            if (machineIdFiles[i].isNull())
                continue;
            QFile file(paths.last());
            if (!file.open(QIODevice::WriteOnly) || file.write(machineIdFiles[i]) != machineIdFiles[i].size())
                qFatal("cannot write a machine id file");
        }
        const QString url = backendUrl.isNull() ? peer.url(QStringLiteral("/api/sync/verify")).toString() : backendUrl;
        service = std::make_unique<CloudSyncService>(url, paths, http, logger);
    }

    std::optional<SyncVerifyResponse> sync(const std::optional<QString> &token = QStringLiteral("proxy-token"))
    {
        return Coroutines::wait(service->syncAccount(QStringLiteral("ada@example.com"), token));
    }
};

const QString initiating = QStringLiteral("[INFO] ☁️ CloudSync: Initiating sync for ada@example.com (Machine: ")
    + idOfFirstMachine + QStringLiteral(")...");

}

class CloudSyncServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void machineIdIsDerivedForThisApplication_data();
    void machineIdIsDerivedForThisApplication();
    void noMachineIdNoRequest();
    void noAddressNoRequest();
    void sendsEmailAndMachineId_data();
    void sendsEmailAndMachineId();
    void replies_data();
    void replies();
    void transportFailureIsLogged();
};

void CloudSyncServiceTest::machineIdIsDerivedForThisApplication_data()
{
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QString>("expected");

    const QByteArray missing;
    QTest::newRow("machine id") << QList<QByteArray>{"0123456789abcdef0123456789abcdef\n"} << idOfFirstMachine;
    QTest::newRow("blanks around, upper case")
        << QList<QByteArray>{"  0123456789ABCDEF0123456789ABCDEF \n\n"} << idOfFirstMachine;
    QTest::newRow("another machine") << QList<QByteArray>{"fedcba9876543210fedcba9876543210"} << idOfSecondMachine;
    QTest::newRow("first file missing") << QList<QByteArray>{missing, "fedcba9876543210fedcba9876543210\n"}
                                        << idOfSecondMachine;
    QTest::newRow("first file not initialised")
        << QList<QByteArray>{"uninitialized\n", "fedcba9876543210fedcba9876543210\n"} << idOfSecondMachine;
    QTest::newRow("empty") << QList<QByteArray>{""} << "";
    QTest::newRow("too short") << QList<QByteArray>{"0123456789abcdef\n"} << "";
    QTest::newRow("not hexadecimal") << QList<QByteArray>{"0123456789abcdefg123456789abcdef\n"} << "";
    QTest::newRow("no file") << QList<QByteArray>{missing} << "";
}

void CloudSyncServiceTest::machineIdIsDerivedForThisApplication()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QString, expected);
    Fixture fixture(files);
    QCOMPARE(fixture.service->getMachineID().value_or(QString()), expected);
}

void CloudSyncServiceTest::noMachineIdNoRequest()
{
    Fixture fixture({""});
    QCOMPARE(fixture.sync().has_value(), false);
    QTRY_COMPARE(fixture.lines, QStringList{QStringLiteral("[ERROR] ☁️ CloudSync: Failed to retrieve MachineID.")});
    QCOMPARE(fixture.peer.requests().size(), 0);
}

void CloudSyncServiceTest::noAddressNoRequest()
{
    Fixture fixture({"0123456789abcdef0123456789abcdef"}, QStringLiteral(""));
    QCOMPARE(fixture.sync().has_value(), false);
    QTRY_COMPARE(fixture.lines, QStringList{initiating});
    QCOMPARE(fixture.peer.requests().size(), 0);
}

void CloudSyncServiceTest::sendsEmailAndMachineId_data()
{
    QTest::addColumn<QVariant>("token");
    QTest::addColumn<QByteArray>("authorization");

    QTest::newRow("token") << QVariant(QStringLiteral("proxy-token")) << QByteArray("Bearer proxy-token");
    QTest::newRow("no token") << QVariant() << QByteArray();
    // The header is "Bearer " alone; the peer reads it without the trailing blank, as HTTP prescribes.
    QTest::newRow("empty token") << QVariant(QString()) << QByteArray("Bearer");
}

void CloudSyncServiceTest::sendsEmailAndMachineId()
{
    QFETCH(QVariant, token);
    QFETCH(QByteArray, authorization);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(500, "{}"));
    fixture.sync(token.isValid() ? std::optional(token.toString()) : std::nullopt);

    QCOMPARE(fixture.peer.requests().size(), 1);
    const FakeHttpPeer::Request &request = fixture.peer.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path(), QStringLiteral("/api/sync/verify"));
    QCOMPARE(request.header("Content-Type"), "application/json");
    QCOMPARE(request.header("Authorization"), authorization.isNull() ? std::nullopt : std::optional(authorization));
    const QJsonObject expected{{"email", "ada@example.com"}, {"machineID", idOfFirstMachine}};
    QCOMPARE(request.json().object(), expected);
    QVERIFY(!request.body.contains('\n'));
}

void CloudSyncServiceTest::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("replied");
    QTest::addColumn<QString>("logged");

    QTest::newRow("pro account")
        << 200 << QByteArray(R"({"email":"ada@example.com","aiBalance":120,"isPro":true,"groups":[]})") << true
        << "[INFO] ☁️ CloudSync: Sync successful. Balance: 120, Pro: true";
    QTest::newRow("free account with groups and more")
        << 200
        << QByteArray(R"({"email":"ada@example.com","aiBalance":0,"isPro":false,"groups":["beta","staff"],"plan":"x"})")
        << true << "[INFO] ☁️ CloudSync: Sync successful. Balance: 0, Pro: false";
    QTest::newRow("no groups") << 200 << QByteArray(R"({"email":"ada@example.com","aiBalance":120,"isPro":true})")
                               << false
                               << "[ERROR] ☁️ CloudSync: Network error during sync - The data couldn't be read "
                                  "because \"groups\" is missing.";
    QTest::newRow("pro as a number")
        << 200 << QByteArray(R"({"email":"ada@example.com","aiBalance":120,"isPro":1,"groups":[]})") << false
        << "[ERROR] ☁️ CloudSync: Network error during sync - The data couldn't be read because \"isPro\" is not "
           "a Boolean.";
    QTest::newRow("not JSON") << 200 << QByteArray("OK") << false
                              << "[ERROR] ☁️ CloudSync: Network error during sync - The data couldn't be read "
                                 "because it isn't valid JSON (illegal value).";
    QTest::newRow("401") << 401 << QByteArray(R"({"email":"ada@example.com","aiBalance":1,"isPro":true,"groups":[]})")
                         << false << "[ERROR] ☁️ CloudSync: Unauthorized. Token may be expired.";
    QTest::newRow("500") << 500 << QByteArray(R"({"error":"down"})") << false
                         << "[ERROR] ☁️ CloudSync: Server returned error status 500.";
    QTest::newRow("201 is no success")
        << 201 << QByteArray(R"({"email":"ada@example.com","aiBalance":1,"isPro":true,"groups":[]})") << false
        << "[ERROR] ☁️ CloudSync: Server returned error status 201.";
}

void CloudSyncServiceTest::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, replied);
    QFETCH(QString, logged);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(status, body));

    const std::optional<SyncVerifyResponse> reply = fixture.sync();
    QCOMPARE(reply.has_value(), replied);
    if (reply) {
        const QJsonObject sent = QJsonDocument::fromJson(body).object();
        QCOMPARE(reply->email, sent[QStringLiteral("email")].toString());
        QCOMPARE(reply->aiBalance, sent[QStringLiteral("aiBalance")].toInteger());
        QCOMPARE(reply->isPro, sent[QStringLiteral("isPro")].toBool());
        QCOMPARE(reply->groups, sent[QStringLiteral("groups")].toVariant().toStringList());
    }
    QTRY_COMPARE(fixture.lines, (QStringList{initiating, logged}));
}

void CloudSyncServiceTest::transportFailureIsLogged()
{
    Fixture fixture;
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });
    QCOMPARE(fixture.sync().has_value(), false);
    QTRY_COMPARE(fixture.lines.size(), 2);
    QVERIFY2(fixture.lines[1].startsWith(QStringLiteral("[ERROR] ☁️ CloudSync: Network error during sync - "))
                 && fixture.lines[1].size() > 52,
             qPrintable(fixture.lines[1]));
}

QTEST_GUILESS_MAIN(CloudSyncServiceTest)
#include "tst_cloudsyncservice.moc"
