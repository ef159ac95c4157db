/*
 * Checks TaskPaths, a snapshot of 21 settings taken from UserDefaults by TaskPaths::current. It
 * covers which keys the snapshot holds, the raw text stored for each, and what value() and the
 * named accessors return after trimming, tilde expansion and the fallback of folder settings to
 * their defaults. It also checks that later changes leave an earlier snapshot untouched, and how
 * maskingSecrets hides secret values inside a text. Each test that needs settings builds a
 * UserDefaults through makeDefaults over one settings.ini in a temporary folder, which init
 * deletes before every test so no stored value carries from one test into the next.
 */
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/Edition.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "support/FolderTexts.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Settings = QList<QPair<QString, QVariant>>;
using Accessor = QString (TaskPaths::*)() const;

}

// Registers Settings so it can be a test-data column; store writes its pairs in list order.
Q_DECLARE_METATYPE(Settings)

class TestTaskPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void keysAreTheSnapshotsTwentyOne();
    void snapshotValues_data();
    void snapshotValues();
    void accessorsReadTheirOwnKeyTrimmed();
    void foldersAreReadByTheOneRule_data();
    void foldersAreReadByTheOneRule();
    void laterChangesReachOnlyLaterSnapshots();
    void maskingSecrets_data();
    void maskingSecrets();

private:
    std::unique_ptr<UserDefaults> makeDefaults();
    void store(UserDefaults &defaults, const Settings &settings);

    // Holds settings.ini for the whole test case; initTestCase fails the case if this folder could
    // not be made.
    QTemporaryDir m_folder;
    // The logger drops every line it is given.
    ConsoleLogger m_logger{[](const QByteArray &) {}};
};

void TestTaskPaths::initTestCase()
{
    // Test mode is switched on before any standard location is read, so settings go to test
    // locations instead of the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QString::fromLatin1(Edition::basicIdentifier));
    QVERIFY(m_folder.isValid());
    // The folder defaults follow the home folder; the table's expectations are worked out under the same one.
    qputenv("HOME", "/home/tester");
}

// Only plain settings are stored here: the secret ones live in the Secret Service, which the settings tests
// running beside this one use under the same names.
void TestTaskPaths::init()
{
    // On the first test the file does not exist yet, and remove then just returns false, which is
    // ignored.
    QFile::remove(m_folder.filePath(QStringLiteral("settings.ini")));
}

std::unique_ptr<UserDefaults> TestTaskPaths::makeDefaults()
{
    // Each call builds a new UserDefaults over the same settings.ini, with the shared keychain and
    // the silent logger.
    return std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("settings.ini")),
                                          KeychainManager::shared(), m_logger);
}

void TestTaskPaths::store(UserDefaults &defaults, const Settings &settings)
{
    // A failed set names its key in the message.
    for (const auto &[key, value] : settings)
        QVERIFY2(defaults.set(key, value), qPrintable(key));
}

void TestTaskPaths::keysAreTheSnapshotsTwentyOne()
{
    const QStringList &keys = TaskPaths::keys();
    QCOMPARE(keys.size(), 21);
    // Turning the list into a set drops duplicates, so a size of 21 again shows that no key
    // appears twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 21);
    for (const QString &key : keys)
        QVERIFY2(SettingsDefaults::find(key), qPrintable(key));
    const auto defaults = makeDefaults();
    // With the settings file just removed, the snapshot still holds an entry for each of the 21
    // keys.
    QCOMPARE(TaskPaths::current(*defaults).values.size(), 21);
}

void TestTaskPaths::snapshotValues_data()
{
    QTest::addColumn<Settings>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("value");

    const QString home = QStringLiteral("/home/tester");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    // The tool defaults are the Debian locations, not the macOS ones.
    QTest::newRow("cookies unset") << Settings() << "use_cookies" << "" << "";
    QTest::newRow("cookies off") << Settings{{"use_cookies", false}} << "use_cookies" << "" << "";
    QTest::newRow("cookies on") << Settings{{"use_cookies", true}} << "use_cookies"
                                << "--cookies-from-browser chrome" << "--cookies-from-browser chrome";
    QTest::newRow("gemini model default") << Settings() << "geminiModel" << "gemini-2.5-flash"
                                          << "gemini-2.5-flash";
    QTest::newRow("grok model default") << Settings() << "grokModel" << "grok-4-1-fast-non-reasoning"
                                        << "grok-4-1-fast-non-reasoning";
    QTest::newRow("ffmpeg default") << Settings() << "ffmpegPath" << "/usr/bin/ffmpeg" << "/usr/bin/ffmpeg";
    QTest::newRow("ffmpeg stored empty stays empty")
        << Settings{{"ffmpegPath", QString()}} << "ffmpegPath" << "" << "";
    // raw keeps " /opt/ff/ffmpeg\n" untouched while value() trims it. In the rows with "~/", raw
    // already holds the expanded, trimmed path.
    QTest::newRow("blanks kept in values, trimmed on read")
        << Settings{{"ffmpegPath", " /opt/ff/ffmpeg\n"}} << "ffmpegPath" << " /opt/ff/ffmpeg\n"
        << "/opt/ff/ffmpeg";
    QTest::newRow("no-break space trimmed")
        << Settings{{"ytDlpPath", QStringLiteral("\u00A0/opt/yt-dlp\u2029")}} << "ytDlpPath"
        << QStringLiteral("\u00A0/opt/yt-dlp\u2029") << "/opt/yt-dlp";
    QTest::newRow("tool typed from the home folder")
        << Settings{{"ffmpegPath", "~/bin/ffmpeg"}} << "ffmpegPath" << home + "/bin/ffmpeg" << home + "/bin/ffmpeg";
    QTest::newRow("speech python typed from the home folder, with blanks")
        << Settings{{"ttsPythonPath", " ~/venv/bin/python3\n"}} << "ttsPythonPath" << home + "/venv/bin/python3"
        << home + "/venv/bin/python3";
    // For a tool path, a "~" followed by a user name is left as typed; for a folder setting, the
    // same form falls back to the default, as "~ada/final" below shows.
    QTest::newRow("another user's home stays as typed")
        << Settings{{"ytDlpPath", "~other/bin/yt-dlp"}} << "ytDlpPath" << "~other/bin/yt-dlp" << "~other/bin/yt-dlp";
    QTest::newRow("deno in home") << Settings() << "denoPath" << home + "/.deno/bin/deno"
                                  << home + "/.deno/bin/deno";
    QTest::newRow("tts python in home") << Settings() << "ttsPythonPath" << home + "/whisper_env/bin/python3"
                                        << home + "/whisper_env/bin/python3";
    QTest::newRow("shadow folder in Downloads")
        << Settings() << "shadowFolderPath" << downloads + "/ClipsteadShadowFiles"
        << downloads + "/ClipsteadShadowFiles";
    QTest::newRow("publish folder on Desktop")
        << Settings() << "publishFolderPath" << desktop + "/ClipsteadFinal" << desktop + "/ClipsteadFinal";
    // A folder stored by an earlier version or by hand counts only by its full path: the commands would take a
    // relative one from the folder each runs in.
    QTest::newRow("relative shadow folder: the default")
        << Settings{{"shadowFolderPath", "myshadow"}} << "shadowFolderPath" << downloads + "/ClipsteadShadowFiles"
        << downloads + "/ClipsteadShadowFiles";
    QTest::newRow("empty publish folder: the default")
        << Settings{{"publishFolderPath", ""}} << "publishFolderPath" << desktop + "/ClipsteadFinal"
        << desktop + "/ClipsteadFinal";
    // "~ada/final" is no full path, so even raw holds the Desktop default.
    QTest::newRow("another user's home: the default")
        << Settings{{"publishFolderPath", "~ada/final"}} << "publishFolderPath" << desktop + "/ClipsteadFinal"
        << desktop + "/ClipsteadFinal";
    QTest::newRow("shadow folder from the home folder")
        << Settings{{"shadowFolderPath", "~/shadow"}} << "shadowFolderPath" << home + "/shadow" << home + "/shadow";
    QTest::newRow("empty default") << Settings() << "spotifyClientID" << "" << "";
    QTest::newRow("key outside the snapshot")
        << Settings{{"appearance", "dark"}} << "appearance" << "" << "";
    QTest::newRow("unknown key") << Settings() << "noSuchKey" << "" << "";
}

void TestTaskPaths::snapshotValues()
{
    QFETCH(Settings, stored);
    QFETCH(QString, key);
    QFETCH(QString, raw);
    QFETCH(QString, value);
    const auto defaults = makeDefaults();
    store(*defaults, stored);

    const TaskPaths snapshot = TaskPaths::current(*defaults);
    // raw is the text in the snapshot's map and value is what value() makes of it. QHash::value
    // gives an empty string for a missing key, which is why the two rows with keys outside the
    // snapshot expect "" as raw.
    QCOMPARE(snapshot.values.value(key), raw);
    // The map holds a key exactly when keys() lists it.
    QCOMPARE(snapshot.values.contains(key), TaskPaths::keys().contains(key));
    QCOMPARE(snapshot.value(key), value);
}

void TestTaskPaths::accessorsReadTheirOwnKeyTrimmed()
{
    const QList<QPair<QString, Accessor>> accessors = {
        {"ytDlpPath", &TaskPaths::ytDlpPath},
        {"ffmpegPath", &TaskPaths::ffmpegPath},
        {"ffprobePath", &TaskPaths::ffprobePath},
        {"denoPath", &TaskPaths::denoPath},
        {"whisperPath", &TaskPaths::whisperPath},
        {"shadowFolderPath", &TaskPaths::shadowFolderPath},
        {"publishFolderPath", &TaskPaths::publishFolderPath},
        {"spotifyClientID", &TaskPaths::spotifyClientID},
        {"spotifyClientSecret", &TaskPaths::spotifyClientSecret},
        {"geminiAPIKey", &TaskPaths::geminiAPIKey},
        {"geminiModel", &TaskPaths::geminiModel},
        {"grokAPIKey", &TaskPaths::grokAPIKey},
        {"grokModel", &TaskPaths::grokModel},
        {"fxUpscalePath", &TaskPaths::fxUpscalePath},
        {"googleClientID", &TaskPaths::googleClientID},
        {"googleClientSecret", &TaskPaths::googleClientSecret},
        {"defaultYouTubeChannelID", &TaskPaths::defaultYouTubeChannelID},
        {"hfToken", &TaskPaths::hfToken},
        {"ttsPythonPath", &TaskPaths::ttsPythonPath},
        {"ttsScriptPath", &TaskPaths::ttsScriptPath},
    };
    // Every text key but the cookies flag has an accessor.
    QCOMPARE(accessors.size(), TaskPaths::keys().size() - 1);

    // use_cookies has no accessor, hence one entry fewer than keys(); the snapshot is
    // default-built and filled by hand here.
    TaskPaths snapshot;
    for (const auto &[key, accessor] : accessors)
        snapshot.values.insert(key, QStringLiteral("\t value of %1 \n").arg(key));
    for (const auto &[key, accessor] : accessors)
        QCOMPARE((snapshot.*accessor)(), QStringLiteral("value of %1").arg(key));
}

void TestTaskPaths::foldersAreReadByTheOneRule_data()
{
    // FolderTexts supplies the text and folder columns; an empty folder means the text names none,
    // and the default is expected.
    FolderTexts::addRows();
}

// The commands of a run write into the folder the settings pane and the clearing of the shadow folder name, however
// the settings file came to hold the text; a text that names no folder leaves the default in use.
void TestTaskPaths::foldersAreReadByTheOneRule()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFile file(m_folder.filePath(QStringLiteral("settings.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // settingsFileValue turns the text into the form it has inside settings.ini. The same value is
    // written for both folder keys, so one rule is checked for both.
    const QByteArray value = FolderTexts::settingsFileValue(text);
    file.write("[General]\nshadowFolderPath=" + value + "\npublishFolderPath=" + value + '\n');
    file.close();

    // settings.ini is written by hand before the UserDefaults is made, so the snapshot reads what
    // the file holds.
    const TaskPaths snapshot = TaskPaths::current(*makeDefaults());

    const auto used = [&folder](const QString &key) {
        return folder.isEmpty() ? SettingsDefaults::defaultValue(key).toString() : folder;
    };
    QCOMPARE(snapshot.shadowFolderPath(), used(QStringLiteral("shadowFolderPath")));
    QCOMPARE(snapshot.publishFolderPath(), used(QStringLiteral("publishFolderPath")));
}

void TestTaskPaths::laterChangesReachOnlyLaterSnapshots()
{
    const auto defaults = makeDefaults();
    QVERIFY(defaults->set(QStringLiteral("ffmpegPath"), QStringLiteral("/first/ffmpeg")));
    // current copies the values at this moment; the later set calls must not reach before.
    const TaskPaths before = TaskPaths::current(*defaults);
    QVERIFY(defaults->set(QStringLiteral("ffmpegPath"), QStringLiteral("/second/ffmpeg")));
    QVERIFY(defaults->set(QStringLiteral("use_cookies"), true));
    const TaskPaths after = TaskPaths::current(*defaults);

    QCOMPARE(before.ffmpegPath(), QStringLiteral("/first/ffmpeg"));
    QCOMPARE(before.value(QStringLiteral("use_cookies")), QString());
    QCOMPARE(after.ffmpegPath(), QStringLiteral("/second/ffmpeg"));
    // use_cookies stored as true reads back as the cookies option text, while in before it was
    // empty.
    QCOMPARE(after.value(QStringLiteral("use_cookies")), QStringLiteral("--cookies-from-browser chrome"));
}

void TestTaskPaths::maskingSecrets_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    // The mask is six bullets whatever the secret's length: "s3cr3t" has six characters and "it's"
    // four, yet both become "••••••".
    QTest::newRow("plain secret") << "spotifyClientSecret" << "s3cr3t"
                                  << "get('id', 's3cr3t', x) s3cr3t" << "get('id', '••••••', x) ••••••";
    // The secret is also found in its quoted forms, with a backslash before " and $ inside double
    // quotes and as 'it'\''s' inside single quotes, and the bullets stand in place of that escaped
    // text.
    QTest::newRow("written between double quotes")
        << "hfToken" << "a\"b$c" << R"(python3 -c "t='a\"b\$c'")" << R"(python3 -c "t='••••••'")";
    QTest::newRow("written between single quotes")
        << "grokAPIKey" << "it's" << R"(echo 'it'\''s' it's)" << "echo '••••••' ••••••";
    // The stored secret is trimmed before matching, so "key-1" in the text is masked although the
    // stored value has blanks around it.
    QTest::newRow("stored with blanks, written trimmed")
        << "geminiAPIKey" << "  key-1  " << "--key key-1" << "--key ••••••";
    // spotifyClientID is not among the secrets, so neither its value nor other text is touched.
    QTest::newRow("plain settings are left alone")
        << "spotifyClientID" << "client" << "client s3cr3t" << "client s3cr3t";
    QTest::newRow("empty secret masks nothing") << "googleClientSecret" << "" << "a b" << "a b";
}

void TestTaskPaths::maskingSecrets()
{
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    TaskPaths snapshot;
    // The secret goes straight into the map of a default-built snapshot, with no settings or
    // keychain involved.
    snapshot.values.insert(key, secret);
    QCOMPARE(snapshot.maskingSecrets(text), masked);
}

QTEST_GUILESS_MAIN(TestTaskPaths)
#include "tst_taskpaths.moc"
