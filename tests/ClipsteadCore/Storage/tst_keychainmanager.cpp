/*
 * Tests the keychain store against the session's secret service: each test saves, loads and
 * removes items under fresh random keys, and uses the secret-tool command to look at the service
 * directly where the store's own answers cannot show a rule. The same executable doubles as a
 * probe. When the probe variable is set, main skips the test runner and runProbe prints the
 * outcome of one save and one load. withoutSecretService starts this probe as a child process with
 * no reachable session bus and compares its single output line.
 */
#include "ClipsteadCore/Storage/KeychainManager.h"

#include <QProcess>
#include <QUuid>
#include <QtTest>

namespace {

// Set in the child run of `withoutSecretService`: the child only reports what the store did.
constexpr auto probeVariable = "CLIPSTEAD_KEYCHAIN_PROBE";

QString uniqueKey(const char *prefix)
{
    // The random UUID suffix keeps tests and repeated runs from meeting items left behind by
    // others; the prefix only makes keys recognisable in a secret-tool listing.
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs secret-tool synchronously and returns its standard output; input goes to standard input,
// which is how the `store` command takes its secret.
QByteArray secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    // Closing the write channel sends end of file; without it a command reading its secret from
    // standard input would keep waiting.
    tool.closeWriteChannel();
    // A run longer than 30 seconds aborts the whole test binary rather than letting the test hang.
    if (!tool.waitForFinished(30000))
        qFatal("secret-tool did not finish");
    return tool.readAllStandardOutput();
}

// Runs in the child before any QCoreApplication exists: one save, load and remove under a fixed
// key, then one line with the save status and whether the load found anything. It returns 0
// whatever the store did, so a nonzero exit code in the parent means the child crashed.
int runProbe()
{
    KeychainManager keychain;
    const QString key = QStringLiteral("probe");
    const qint32 status = keychain.save(key, "value");
    const bool found = keychain.load(key).has_value();
    // Removes the key even when the save failed, so a probe that did reach a service leaves no
    // item behind.
    keychain.remove(key);
    std::printf("save=%d found=%d\n", status, found ? 1 : 0);
    return 0;
}

}

// Each slot makes its own KeychainManager, so nothing carries between tests except what the secret
// service itself holds.
class TestKeychainManager : public QObject
{
    Q_OBJECT

private slots:
    void roundTripsBytes_data();
    void roundTripsBytes();
    void savingAgainReplacesTheItem();
    void missingAndRemovedKeysLoadNothing();
    void keysAreSeparate();
    void itemsOfOtherProgramsAreNeitherReadNorRemoved();
    void withoutSecretService();
};

void TestKeychainManager::roundTripsBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("token text") << QByteArray("eyJhbGciOiJIUzI1NiJ9.payload.signature");
    QTest::newRow("empty") << QByteArray("");
    // The explicit length of 9 keeps the bytes after the leading NUL: four escaped bytes plus "
    // tail".
    QTest::newRow("binary with NUL") << QByteArray("\x00\xff\xfe\x01 tail", 9);
    QTest::newRow("UTF-8 text") << QStringLiteral("schlüssel🔑").toUtf8();
}

void TestKeychainManager::roundTripsBytes()
{
    QFETCH(QByteArray, data);
    KeychainManager keychain;
    const QString key = uniqueKey("roundtrip_");
    QCOMPARE(keychain.save(key, data), KeychainManager::success);
    const std::optional<QByteArray> loaded = keychain.load(key);
    QVERIFY(loaded.has_value());
    QCOMPARE(*loaded, data);
    keychain.remove(key);
}

void TestKeychainManager::savingAgainReplacesTheItem()
{
    KeychainManager keychain;
    const QString key = uniqueKey("yt_access_");
    QCOMPARE(keychain.save(key, "first"), KeychainManager::success);
    QCOMPARE(keychain.save(key, "second"), KeychainManager::success);
    // value_or puts a visible placeholder into the failure message when load returns nothing.
    QCOMPARE(keychain.load(key).value_or("none"), QByteArray("second"));

    // The store itself holds exactly one item for the account.
    const QByteArray listing = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                           QStringLiteral("account"), key});
    // search --all prints one block per matching item, each with a "secret = " line. A count of 1
    // shows the second save replaced the first item instead of adding another.
    QCOMPARE(listing.count("secret = "), 1);
    keychain.remove(key);
}

void TestKeychainManager::missingAndRemovedKeysLoadNothing()
{
    KeychainManager keychain;
    const QString key = uniqueKey("proxyToken_");
    QVERIFY(!keychain.load(key).has_value());
    keychain.remove(key); // removing what is not there is no error

    QCOMPARE(keychain.save(key, "token"), KeychainManager::success);
    keychain.remove(key);
    QVERIFY(!keychain.load(key).has_value());
}

void TestKeychainManager::keysAreSeparate()
{
    KeychainManager keychain;
    const QString access = uniqueKey("yt_access_");
    const QString refresh = uniqueKey("yt_refresh_");
    QCOMPARE(keychain.save(access, "a"), KeychainManager::success);
    QCOMPARE(keychain.save(refresh, "r"), KeychainManager::success);
    keychain.remove(access);
    QVERIFY(!keychain.load(access).has_value());
    QCOMPARE(keychain.load(refresh).value_or("none"), QByteArray("r"));
    keychain.remove(refresh);
}

void TestKeychainManager::itemsOfOtherProgramsAreNeitherReadNorRemoved()
{
    const QString key = uniqueKey("shared_name_");
    // The foreign item carries only the account attribute and its own label; the load below must
    // not match it on the account name alone.
    secretTool({QStringLiteral("store"), QStringLiteral("--label"), QStringLiteral("other program"),
                QStringLiteral("account"), key},
               "theirs");
    KeychainManager keychain;
    QVERIFY(!keychain.load(key).has_value());

    QCOMPARE(keychain.save(key, "ours"), KeychainManager::success);
    QCOMPARE(keychain.load(key).value_or("none"), QByteArray("ours"));
    keychain.remove(key);
    QVERIFY(!keychain.load(key).has_value());

    // The other program's item survived our save and our removal.
    const QByteArray listing = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                           QStringLiteral("account"), key});
    QVERIFY2(listing.contains("secret = theirs"), listing.constData());
    // Exactly one item is left: the store's own was removed and the other program's was kept.
    QCOMPARE(listing.count("secret = "), 1);
    // clear deletes every item with this account attribute, removing the other program's item this
    // test created.
    secretTool({QStringLiteral("clear"), QStringLiteral("account"), key});
}

void TestKeychainManager::withoutSecretService()
{
    // A process that cannot reach any session bus: the store keeps nothing and finds nothing.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    // The socket path does not exist, so every attempt by the child to connect to the session bus
    // fails.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    // Without DISPLAY the child also has no graphical session to turn to.
    environment.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(environment);
    // Starts this same test executable; the probe variable makes its main run runProbe instead of
    // the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray report = child.readAllStandardOutput();
    // The store reports -1 for a save it could not make, and found=0 shows the later load found
    // nothing.
    QCOMPARE(report, QByteArray("save=-1 found=0\n"));
}

int main(int argc, char *argv[])
{
    // This is checked before QCoreApplication and QTest are set up, so the child prints only the
    // probe line that the parent compares byte for byte.
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe();
    QCoreApplication application(argc, argv);
    TestKeychainManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychainmanager.moc"
