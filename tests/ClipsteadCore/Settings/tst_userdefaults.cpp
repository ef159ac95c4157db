#include "ClipsteadCore/Foundation/Edition.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "support/FolderTexts.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Set in child runs: the child reports the named observation and exits.
constexpr auto probeVariable = "CLIPSTEAD_SETTINGS_PROBE";

const QStringList secretKeys = {QStringLiteral("geminiAPIKey"), QStringLiteral("grokAPIKey"),
                                QStringLiteral("spotifyClientSecret"), QStringLiteral("googleClientSecret"),
                                QStringLiteral("hfToken")};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

int runProbe(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray probe = qgetenv(probeVariable);
    if (probe == "adapters") {
        std::printf("%s\n%s\n", qPrintable(SettingsDefaults::defaultValue(QStringLiteral("whisperPath")).toString()),
                    qPrintable(SettingsDefaults::defaultValue(QStringLiteral("fxUpscalePath")).toString()));
        return 0;
    }
    if (probe == "no-secret-service") {
        // argv[1]: a settings file that already holds a plain hfToken.
        const QString file = QString::fromLocal8Bit(argv[1]);
        ConsoleLogger logger([](const QByteArray &) {});
        UserDefaults defaults(file, KeychainManager::shared(), logger);
        defaults.moveSecretsToKeychain();
        const bool stored = defaults.set(QStringLiteral("geminiAPIKey"), QStringLiteral("gemini-never-in-file"));
        defaults.set(QStringLiteral("ffmpegPath"), QStringLiteral("/opt/ff"));
        std::printf("stored=%d contains=%d\n", stored ? 1 : 0,
                    defaults.contains(QStringLiteral("geminiAPIKey")) ? 1 : 0);
        return 0;
    }
    return 2;
}

QByteArray runChild(const QString &program, const QStringList &arguments, const QByteArray &probe,
                    const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    QProcessEnvironment environment = base;
    environment.insert(QString::fromLatin1(probeVariable), QString::fromLatin1(probe));
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return "child failed: " + child.readAllStandardError();
    return child.readAllStandardOutput();
}

}

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unsetKeysReadTheirDefaults_data();
    void unsetKeysReadTheirDefaults();
    void folderDefaultsFollowTheEdition_data();
    void folderDefaultsFollowTheEdition();
    void adaptersBesideTheExecutableAreFound();
    void tableCoversEveryKeyOnce();

    void storedValuesRoundTripByKind();
    void storedTextsOverrideDefaultsEvenWhenEmpty();
    void handWrittenValuesAreRead();
    void foldersCountOnlyByTheirFullPath_data();
    void foldersCountOnlyByTheirFullPath();
    void changesAreSignalledOnlyWhenTheValueChanges();

    void secretsLiveOnlyInTheSecretService();
    void plainSecretsAreMovedOutOfTheFile();
    void withoutSecretServiceSecretsAreKeptNowhere();

private:
    std::unique_ptr<UserDefaults> makeDefaults();

    QTemporaryDir m_folder;
    QString m_file;
    ConsoleLogger m_logger{[](const QByteArray &) {}};
};

void TestUserDefaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folder.isValid());
}

void TestUserDefaults::init()
{
    m_file = m_folder.filePath(QStringLiteral("%1.ini").arg(QString::fromLatin1(QTest::currentTestFunction())));
    QFile::remove(m_file);
    for (const QString &key : secretKeys)
        KeychainManager::shared().remove(key);
}

void TestUserDefaults::cleanup()
{
    for (const QString &key : secretKeys)
        KeychainManager::shared().remove(key);
    QCoreApplication::setApplicationName(QStringLiteral("tst_userdefaults"));
}

std::unique_ptr<UserDefaults> TestUserDefaults::makeDefaults()
{
    return std::make_unique<UserDefaults>(m_file, KeychainManager::shared(), m_logger);
}

void TestUserDefaults::unsetKeysReadTheirDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    const QString home = QStringLiteral("/home/tester");
    QTest::newRow("appearance") << "appearance" << QVariant(QStringLiteral("system"));
    QTest::newRow("ffmpeg") << "ffmpegPath" << QVariant(QStringLiteral("/usr/bin/ffmpeg"));
    QTest::newRow("ffprobe") << "ffprobePath" << QVariant(QStringLiteral("/usr/bin/ffprobe"));
    QTest::newRow("yt-dlp") << "ytDlpPath" << QVariant(QStringLiteral("/usr/bin/yt-dlp"));
    QTest::newRow("deno") << "denoPath" << QVariant(home + QStringLiteral("/.deno/bin/deno"));
    QTest::newRow("tts python") << "ttsPythonPath" << QVariant(home + QStringLiteral("/whisper_env/bin/python3"));
    QTest::newRow("whisper adapter") << "whisperPath" << QVariant(QStringLiteral("clipstead-mlx-whisper"));
    QTest::newRow("upscale adapter") << "fxUpscalePath" << QVariant(QStringLiteral("clipstead-fx-upscale"));
    QTest::newRow("gemini model") << "geminiModel" << QVariant(QStringLiteral("gemini-2.5-flash"));
    QTest::newRow("grok model") << "grokModel" << QVariant(QStringLiteral("grok-4-1-fast-non-reasoning"));
    QTest::newRow("cookies") << "use_cookies" << QVariant(false);
    QTest::newRow("member") << "isMember" << QVariant(false);
    QTest::newRow("login sheet") << "isShowingLogin" << QVariant(false);
    QTest::newRow("user name") << "userName" << QVariant(QString());
    QTest::newRow("script") << "ttsScriptPath" << QVariant(QString());
    QTest::newRow("secret") << "grokAPIKey" << QVariant(QString());
    QTest::newRow("accounts data") << "youtube_connected_accounts" << QVariant();
    QTest::newRow("unknown key") << "noSuchKey" << QVariant();
}

void TestUserDefaults::unsetKeysReadTheirDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    ScopedEnvironment home("HOME", "/home/tester");
    const auto defaults = makeDefaults();
    QVERIFY(!defaults->contains(key));
    QCOMPARE(defaults->value(key), expected);
    QCOMPARE(defaults->string(key), expected.toString());
}

void TestUserDefaults::folderDefaultsFollowTheEdition_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("shadowFolder");
    QTest::addColumn<QString>("publishFolder");
    QTest::newRow("basic") << QString::fromLatin1(Edition::basicIdentifier) << "ClipsteadShadowFiles"
                           << "ClipsteadFinal";
    QTest::newRow("full") << QString::fromLatin1(Edition::fullIdentifier) << "ClipsteadEnterpriseShadowFiles"
                          << "ClipsteadEnterprise";
}

void TestUserDefaults::folderDefaultsFollowTheEdition()
{
    QFETCH(QString, edition);
    QFETCH(QString, shadowFolder);
    QFETCH(QString, publishFolder);
    QCoreApplication::setApplicationName(edition);
    const auto defaults = makeDefaults();
    QCOMPARE(defaults->string(QStringLiteral("shadowFolderPath")),
             QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/' + shadowFolder);
    QCOMPARE(defaults->string(QStringLiteral("publishFolderPath")),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + u'/' + publishFolder);
}

void TestUserDefaults::adaptersBesideTheExecutableAreFound()
{
    // A copy of this program next to one adapter: that adapter is taken by its full path, the other by name.
    QTemporaryDir installation;
    QVERIFY(installation.isValid());
    const QString program = installation.filePath(QStringLiteral("clipstead"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    writeFile(installation.filePath(QStringLiteral("clipstead-mlx-whisper")), "#!/bin/sh\n");
    const QByteArray report = runChild(program, {}, "adapters");
    QCOMPARE(report, installation.filePath(QStringLiteral("clipstead-mlx-whisper")).toUtf8()
                         + "\nclipstead-fx-upscale\n");
}

void TestUserDefaults::tableCoversEveryKeyOnce()
{
    const QStringList expected = {
        "appearance", "shadowFolderPath", "publishFolderPath", "ytDlpPath", "ffmpegPath", "ffprobePath",
        "denoPath", "whisperPath", "fxUpscalePath", "realesrganPath", "use_cookies", "geminiAPIKey",
        "geminiModel", "grokAPIKey", "grokModel", "spotifyClientID", "spotifyClientSecret", "googleClientID",
        "googleClientSecret", "defaultYouTubeChannelID", "hfToken", "ttsPythonPath", "ttsScriptPath",
        "youtube_connected_accounts", "isMember", "userName", "userEmail", "isShowingLogin", "backendBaseURL",
        "xaiBaseURL", "googleAccountsBaseURL", "googleOAuthBaseURL", "youtubeBaseURL", "spotifyAccountsBaseURL",
        "spotifyAPIBaseURL", "qwenTTSBaseURL"};
    QStringList keys;
    QStringList secrets;
    for (const SettingsDefaults::Entry &entry : SettingsDefaults::entries()) {
        keys << QString::fromLatin1(entry.key);
        if (entry.isSecret)
            secrets << QString::fromLatin1(entry.key);
    }
    QCOMPARE(keys, expected);
    QCOMPARE(secrets, secretKeys);
}

void TestUserDefaults::storedValuesRoundTripByKind()
{
    const QByteArray accounts = R"([{"id":"UC1","title":"Ch, one"}])";
    {
        const auto defaults = makeDefaults();
        QVERIFY(defaults->set(QStringLiteral("ffmpegPath"), QStringLiteral("/opt/My, Tools/ffmpeg")));
        QVERIFY(defaults->set(QStringLiteral("use_cookies"), true));
        QVERIFY(defaults->set(QStringLiteral("youtube_connected_accounts"), accounts));
        QVERIFY(defaults->set(QStringLiteral("appearance"), QStringLiteral("@dark")));
    }
    // A fresh reader of the same file sees the values in their kinds.
    const auto defaults = makeDefaults();
    QCOMPARE(defaults->string(QStringLiteral("ffmpegPath")), QStringLiteral("/opt/My, Tools/ffmpeg"));
    QCOMPARE(defaults->boolean(QStringLiteral("use_cookies")), true);
    QCOMPARE(defaults->data(QStringLiteral("youtube_connected_accounts")), accounts);
    QCOMPARE(defaults->string(QStringLiteral("appearance")), QStringLiteral("@dark"));

    defaults->remove(QStringLiteral("use_cookies"));
    QVERIFY(!defaults->contains(QStringLiteral("use_cookies")));
    QCOMPARE(defaults->boolean(QStringLiteral("use_cookies")), false);
    QVERIFY(!fileText(m_file).contains("use_cookies"));
}

void TestUserDefaults::storedTextsOverrideDefaultsEvenWhenEmpty()
{
    const auto defaults = makeDefaults();
    QVERIFY(defaults->set(QStringLiteral("ffmpegPath"), QString()));
    QVERIFY(defaults->contains(QStringLiteral("ffmpegPath")));
    QCOMPARE(defaults->string(QStringLiteral("ffmpegPath")), QString());
}

void TestUserDefaults::handWrittenValuesAreRead()
{
    writeFile(m_file, "[General]\n"
                      "shadowFolderPath=/data/Shadow, Files\n"
                      "use_cookies=1\n"
                      "isMember=false\n"
                      "userName=Ada\n");
    const auto defaults = makeDefaults();
    QCOMPARE(defaults->string(QStringLiteral("shadowFolderPath")), QStringLiteral("/data/Shadow, Files"));
    QCOMPARE(defaults->boolean(QStringLiteral("use_cookies")), true);
    QVERIFY(defaults->contains(QStringLiteral("isMember")));
    QCOMPARE(defaults->boolean(QStringLiteral("isMember")), false);
    QCOMPARE(defaults->string(QStringLiteral("userName")), QStringLiteral("Ada"));
}

void TestUserDefaults::foldersCountOnlyByTheirFullPath_data()
{
    FolderTexts::addRows();
}

// Every reader of a folder setting reads it through here, whether the text was stored by a field or written into
// the file by hand: a text that names a folder by its full path reads as that folder, without the white space
// around it; any other reads as unset, its default in use, and is said to be unused, as it was written.
void TestUserDefaults::foldersCountOnlyByTheirFullPath()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    const QByteArray value = FolderTexts::settingsFileValue(text);
    writeFile(m_file, "[General]\nshadowFolderPath=" + value + "\npublishFolderPath=" + value + "\nffmpegPath=" + value
                          + '\n');

    const auto defaults = makeDefaults();
    for (const QString &key : {QStringLiteral("shadowFolderPath"), QStringLiteral("publishFolderPath")}) {
        if (folder.isEmpty()) {
            QCOMPARE(defaults->string(key), SettingsDefaults::defaultValue(key).toString());
            QVERIFY(!defaults->contains(key));
            QCOMPARE(defaults->unusedFolder(key), text);
        } else {
            QCOMPARE(defaults->string(key), folder);
            QVERIFY(defaults->contains(key));
            QCOMPARE(defaults->unusedFolder(key), std::nullopt);
        }
    }
    // Other paths are the user's to name as they like.
    QCOMPARE(defaults->string(QStringLiteral("ffmpegPath")), text);
    QCOMPARE(defaults->unusedFolder(QStringLiteral("ffmpegPath")), std::nullopt);
}

void TestUserDefaults::changesAreSignalledOnlyWhenTheValueChanges()
{
    const auto defaults = makeDefaults();
    QSignalSpy changed(defaults.get(), &UserDefaults::changed);
    defaults->set(QStringLiteral("appearance"), QStringLiteral("dark"));
    defaults->set(QStringLiteral("appearance"), QStringLiteral("dark"));
    defaults->set(QStringLiteral("use_cookies"), true);
    defaults->set(QStringLiteral("use_cookies"), QStringLiteral("true"));
    defaults->set(QStringLiteral("grokAPIKey"), QStringLiteral("xai-1"));
    defaults->set(QStringLiteral("grokAPIKey"), QStringLiteral("xai-1"));
    defaults->remove(QStringLiteral("appearance"));
    defaults->remove(QStringLiteral("appearance"));
    defaults->remove(QStringLiteral("grokAPIKey"));
    defaults->remove(QStringLiteral("grokAPIKey"));

    QStringList keys;
    for (const QList<QVariant> &arguments : std::as_const(changed))
        keys << arguments.at(0).toString();
    QCOMPARE(keys, QStringList({"appearance", "use_cookies", "grokAPIKey", "appearance", "grokAPIKey"}));
}

void TestUserDefaults::secretsLiveOnlyInTheSecretService()
{
    const auto defaults = makeDefaults();
    for (const QString &key : secretKeys)
        QVERIFY(defaults->set(key, QStringLiteral("value-of-%1").arg(key)));
    defaults->set(QStringLiteral("grokModel"), QStringLiteral("grok-4"));

    const QByteArray file = fileText(m_file);
    QVERIFY(file.contains("grokModel=grok-4"));
    QVERIFY2(!file.contains("value-of-"), file.constData());
    for (const QString &key : secretKeys) {
        QVERIFY2(!file.contains(key.toUtf8()), file.constData());
        QCOMPARE(KeychainManager::shared().load(key).value_or("none"), QStringLiteral("value-of-%1").arg(key).toUtf8());
    }

    // Another reader of the same settings gets the secrets through the same calls.
    const auto reader = makeDefaults();
    QCOMPARE(reader->string(QStringLiteral("hfToken")), QStringLiteral("value-of-hfToken"));
    QVERIFY(reader->contains(QStringLiteral("geminiAPIKey")));

    defaults->remove(QStringLiteral("hfToken"));
    QVERIFY(!KeychainManager::shared().load(QStringLiteral("hfToken")).has_value());
    QVERIFY(!defaults->contains(QStringLiteral("hfToken")));
    QCOMPARE(defaults->string(QStringLiteral("hfToken")), QString());
}

void TestUserDefaults::plainSecretsAreMovedOutOfTheFile()
{
    writeFile(m_file, "[General]\n"
                      "hfToken=hf_plain_token\n"
                      "spotifyClientSecret=spotify-plain\n"
                      "ffmpegPath=/opt/ffmpeg\n");
    QList<QByteArray> lines;
    ConsoleLogger logger([&lines](const QByteArray &line) { lines << line; });
    UserDefaults defaults(m_file, KeychainManager::shared(), logger);
    QSignalSpy changed(&defaults, &UserDefaults::changed);
    defaults.moveSecretsToKeychain();

    const QByteArray file = fileText(m_file);
    QVERIFY2(!file.contains("plain"), file.constData());
    QVERIFY(file.contains("ffmpegPath=/opt/ffmpeg"));
    QCOMPARE(defaults.string(QStringLiteral("hfToken")), QStringLiteral("hf_plain_token"));
    QCOMPARE(KeychainManager::shared().load(QStringLiteral("spotifyClientSecret")).value_or("none"),
             QByteArray("spotify-plain"));
    QCOMPARE(changed.size(), 2);
    QTRY_COMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(
        "[INFO] 🔑 Moved the setting spotifyClientSecret from the settings file to the Secret Service.\n"));

    // Nothing is left to move on the next start.
    defaults.moveSecretsToKeychain();
    QCOMPARE(changed.size(), 2);
}

void TestUserDefaults::withoutSecretServiceSecretsAreKeptNowhere()
{
    writeFile(m_file, "[General]\nhfToken=hf_kept\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    environment.remove(QStringLiteral("DISPLAY"));
    const QByteArray report = runChild(QCoreApplication::applicationFilePath(), {m_file}, "no-secret-service",
                                       environment);
    QCOMPARE(report, QByteArray("stored=0 contains=0\n"));

    const QByteArray file = fileText(m_file);
    QVERIFY2(!file.contains("gemini"), file.constData());
    QVERIFY(file.contains("ffmpegPath=/opt/ff"));
    // The hand-written value could not be moved, so it was not thrown away either.
    QVERIFY(file.contains("hfToken=hf_kept"));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QCoreApplication application(argc, argv);
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userdefaults.moc"
