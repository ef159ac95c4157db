#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

class ServiceAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsOnlyAddressesThatKeepCredentialsPrivate_data();
    void acceptsOnlyAddressesThatKeepCredentialsPrivate();
    void endpointsKeepThePathPrefix_data();
    void endpointsKeepThePathPrefix();
    void idsStayInsideTheirPathSegment_data();
    void idsStayInsideTheirPathSegment();
    void environmentOverridesTheSetting();
};

void ServiceAddressTest::acceptsOnlyAddressesThatKeepCredentialsPrivate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("https") << "https://backend.example.com" << true;
    QTest::newRow("https with port and prefix") << "https://example.com:8443/clipstead/" << true;
    QTest::newRow("surrounding blanks") << "  https://example.com\n" << true;
    QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http on another loopback") << "http://127.0.0.2:8080" << true;
    QTest::newRow("http on localhost") << "http://localhost:3000" << true;
    QTest::newRow("http on ::1") << "http://[::1]:3000" << true;
    QTest::newRow("http across the network") << "http://backend.example.com" << false;
    QTest::newRow("http on a LAN address") << "http://192.168.1.10" << false;
    QTest::newRow("other scheme") << "ftp://example.com" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("with a user") << "https://user:pw@example.com" << false;
    QTest::newRow("with a query") << "https://example.com?x=1" << false;
    QTest::newRow("with a fragment") << "https://example.com#top" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not an address") << "backend.example.com" << false;
}

void ServiceAddressTest::acceptsOnlyAddressesThatKeepCredentialsPrivate()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QUrl url = ServiceAddress::parse(text);
    QCOMPARE(!url.isEmpty(), accepted);
    if (accepted)
        QCOMPARE(url, QUrl(text.trimmed()));
}

void ServiceAddressTest::endpointsKeepThePathPrefix_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("bare host") << "https://h.example" << "https://h.example/api/sync/verify";
    QTest::newRow("trailing slash") << "https://h.example/" << "https://h.example/api/sync/verify";
    QTest::newRow("prefix") << "https://h.example/v2" << "https://h.example/v2/api/sync/verify";
    QTest::newRow("prefix with slash") << "http://127.0.0.1:9/v2/" << "http://127.0.0.1:9/v2/api/sync/verify";
    QTest::newRow("no base") << "" << "";
}

void ServiceAddressTest::endpointsKeepThePathPrefix()
{
    QFETCH(QString, base);
    QFETCH(QString, endpoint);
    QCOMPARE(ServiceAddress::endpoint(ServiceAddress::parse(base), QStringLiteral("/api/sync/verify")).toString(),
             endpoint);
}

void ServiceAddressTest::idsStayInsideTheirPathSegment_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain id") << "https://h.example/v1/tracks" << "4uLU6hMCjMI75M1A2tKUQC"
                              << "https://h.example/v1/tracks/4uLU6hMCjMI75M1A2tKUQC";
    QTest::newRow("after a slash") << "https://h.example/v1/tracks/" << "abc" << "https://h.example/v1/tracks/abc";
    QTest::newRow("slash, query and fragment") << "https://h.example/v1/tracks" << "a/../b?c=1#d"
                                               << "https://h.example/v1/tracks/a%2F..%2Fb%3Fc%3D1%23d";
    QTest::newRow("blank and percent") << "https://h.example/x" << "50% off" << "https://h.example/x/50%25%20off";
    QTest::newRow("escapes already in the path") << "https://h.example/a%2Fb" << "c" << "https://h.example/a%2Fb/c";
    QTest::newRow("no address") << "" << "abc" << "";
}

void ServiceAddressTest::idsStayInsideTheirPathSegment()
{
    QFETCH(QString, url);
    QFETCH(QString, segment);
    QFETCH(QString, expected);
    const QUrl extended = ServiceAddress::appendingPathSegment(QUrl(url, QUrl::StrictMode), segment);
    QCOMPARE(extended.toString(QUrl::FullyEncoded), expected);
}

void ServiceAddressTest::environmentOverridesTheSetting()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ConsoleLogger logger([](const QByteArray &) {});
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")), KeychainManager::shared(), logger);
    const QString key = QStringLiteral("backendBaseURL");
    const char *const variable = "CLIPSTEAD_BACKEND_BASE_URL";
    const auto resolved = [&] { return ServiceAddress::baseUrl(key, variable, defaults).toString(); };

    {
        const ScopedEnvironment empty(variable, QByteArray());
        QCOMPARE(resolved(), QStringLiteral("https://backend.clipstead.invalid"));
        QVERIFY(defaults.set(key, QStringLiteral("https://staging.example.com")));
        QCOMPARE(resolved(), QStringLiteral("https://staging.example.com"));
    }
    {
        const ScopedEnvironment set(variable, "http://127.0.0.1:4567");
        QCOMPARE(resolved(), QStringLiteral("http://127.0.0.1:4567"));
    }
    {
        // An unusable override is not silently replaced by the setting: the peer is unreachable instead.
        const ScopedEnvironment set(variable, "http://backend.example.com");
        QCOMPARE(resolved(), QString());
    }
}

QTEST_GUILESS_MAIN(ServiceAddressTest)
#include "tst_serviceaddress.moc"
