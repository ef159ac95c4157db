// The settings panes: each control shows its key (the default while unset) and writes exactly that key when
// the user changes it, a toggle's state and a field's text through the accessibility bus too, never on opening
// or while it shows the key; a folder field stores a full path once its edit ends, and never a text it refuses;
// secrets go to the Secret Service and never into the settings file;
// the tools are verified and explained; the Spotify pair is checked against a loopback service; every control,
// caption and link stays legible in the light and the dark appearance.

#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Services/SpotifyAPI.h"
#include "ClipsteadCore/Services/YouTubeAuthManager.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Settings/AppearanceSettingsView.h"
#include "ClipsteadShared/Views/Settings/CopyFeedback.h"
#include "ClipsteadShared/Views/Settings/DestinationSettingsView.h"
#include "ClipsteadShared/Views/Settings/GeminiSettingsView.h"
#include "ClipsteadShared/Views/Settings/GeneralSettingsView.h"
#include "ClipsteadShared/Views/Settings/GrokSettingsView.h"
#include "ClipsteadShared/Views/Settings/HelpPopover.h"
#include "ClipsteadShared/Views/Settings/LocalTTSSettingsView.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SpotifySettingsView.h"
#include "ClipsteadShared/Views/Settings/ToolVerification.h"
#include "ClipsteadShared/Views/Settings/WhisperSettingsView.h"
#include "ClipsteadShared/Views/Settings/YouTubeSettingsView.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/FolderTexts.h"
#include "support/ScopedEnvironment.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/StandInWhisper.h"
#include "support/UnremovableFile.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QStringList secretKeys = {u"geminiAPIKey"_qs, u"grokAPIKey"_qs, u"spotifyClientSecret"_qs,
                                u"googleClientSecret"_qs, u"hfToken"_qs};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key's text as the settings file holds it now, as any reader would find it.
QString storedText(const QString &file, const QString &key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

// How far the text of `label` stands out from what it is written on, in its window as drawn.
double textContrast(const QLabel *label)
{
    QWidget *window = label->window();
    return Legibility::textContrast(window->grab().toImage(), QRect(label->mapTo(window, QPoint(0, 0)), label->size()));
}

void makeExecutable(const QString &path, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0)
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
}

}

class TestSettingsPanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_qs); }
    void init();
    void cleanup();

    void openingWritesNothing_data();
    void openingWritesNothing();
    void controlsAndTextsStandOutInBothAppearances_data();
    void controlsAndTextsStandOutInBothAppearances();
    void linksStayReadableInBothAppearances();
    void editWritesExactlyItsKey_data();
    void editWritesExactlyItsKey();
    void controlsFollowTheirKey_data();
    void controlsFollowTheirKey();
    void choicesShowNoneForAForeignValue();
    void togglesThroughTheAccessibilityBusAreStored_data();
    void togglesThroughTheAccessibilityBusAreStored();
    void textsSetThroughTheAccessibilityBusAreStored_data();
    void textsSetThroughTheAccessibilityBusAreStored();

    void toolPathIsUsable_data();
    void toolPathIsUsable();
    void verificationMarksEveryRowUntilTheNext();
    void adapterIsAskedForItsProgram();
    void copiedMarkLastsItsWholeTime();
    void helpOpensForOneRowAtATime();
    void guideLinesAreCopiedAsShown();

    void folderDefaultsFollowTheEdition_data();
    void folderDefaultsFollowTheEdition();
    void folderChoiceStoresThePathOrNothing();
    void folderFieldsTakeOnlyAFullPath_data();
    void folderFieldsTakeOnlyAFullPath();
    void folderFieldsStoreTheFolderTheirTextNames_data();
    void folderFieldsStoreTheFolderTheirTextNames();
    void aTypedFolderIsStoredOnlyOnceItsEditEnds_data();
    void aTypedFolderIsStoredOnlyOnceItsEditEnds();
    void aStoredFolderThatIsNoFullPathIsShownUnused_data();
    void aStoredFolderThatIsNoFullPathIsShownUnused();
    void redNotesReadInBothAppearances();
    void shadowFilesAreClearedOnlyWhenConfirmed();
    void aClearingThatStopsIsSaidInTheWindow_data();
    void aClearingThatStopsIsSaidInTheWindow();
    void clearingOffersTheSizeOfTheFolderNamedNow();

    void spotifyCheckShowsWhatTheServiceSaid();

private:
    std::unique_ptr<QWidget> pane(const QString &name);
    QString settingsFile() const { return m_fixture->folder() + u"/settings.ini"_qs; }

    std::unique_ptr<AppStateFixture> m_fixture;
    std::unique_ptr<FakeHttpPeer> m_peer;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<SpotifyAPI> m_spotify;
    std::unique_ptr<YouTubeAuthManager> m_youtube;
};

void TestSettingsPanes::init()
{
    for (const QString &key : secretKeys)
        KeychainManager::shared().remove(key);
    m_fixture = std::make_unique<AppStateFixture>();
    m_peer = std::make_unique<FakeHttpPeer>();
    m_http = std::make_unique<HttpClient>();
    m_spotify = std::make_unique<SpotifyAPI>(m_peer->baseUrl(), m_peer->baseUrl(), *m_http);
    YouTubeAuthManager::Options options;
    options.accountsBaseUrl = options.oauthBaseUrl = options.youtubeBaseUrl = m_peer->baseUrl();
    options.openBrowser = [](const QUrl &) { return false; };
    m_youtube = std::make_unique<YouTubeAuthManager>(m_fixture->defaults(), KeychainManager::shared(), *m_http, options);
}

void TestSettingsPanes::cleanup()
{
    m_youtube.reset();
    m_fixture.reset();
    for (const QString &key : secretKeys)
        KeychainManager::shared().remove(key);
    FileChooser::setImplementation({});
}

std::unique_ptr<QWidget> TestSettingsPanes::pane(const QString &name)
{
    UserDefaults &defaults = m_fixture->defaults();
    std::unique_ptr<QWidget> made;
    if (name == u"appearance")
        made = std::make_unique<AppearanceSettingsView>(defaults);
    else if (name == u"whisper")
        made = std::make_unique<WhisperSettingsView>(defaults);
    else if (name == u"local voice")
        made = std::make_unique<LocalTTSSettingsView>(defaults);
    else if (name == u"gemini")
        made = std::make_unique<GeminiSettingsView>();
    else if (name == u"grok")
        made = std::make_unique<GrokSettingsView>(defaults);
    else if (name == u"tools")
        made = std::make_unique<GeneralSettingsView>(defaults);
    else if (name == u"storage")
        made = std::make_unique<DestinationSettingsView>(defaults, m_fixture->appState());
    else if (name == u"spotify")
        made = std::make_unique<SpotifySettingsView>(defaults, *m_spotify);
    else if (name == u"youtube")
        made = std::make_unique<YouTubeSettingsView>(defaults, *m_youtube, *m_http);
    if (!made)
        qFatal("no pane named %s", qPrintable(name));
    made->resize(640, made->sizeHint().height());
    made->show();
    if (!QTest::qWaitForWindowExposed(made.get()))
        qWarning("the %s pane did not come on screen", qPrintable(name));
    return made;
}

void TestSettingsPanes::openingWritesNothing_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"appearance", "whisper", "local voice", "gemini", "grok", "tools", "storage", "spotify",
                             "youtube"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSettingsPanes::openingWritesNothing()
{
    QFETCH(QString, name);
    QSignalSpy changes(&m_fixture->defaults(), &UserDefaults::changed);

    const std::unique_ptr<QWidget> opened = pane(name);
    QTest::qWait(20);
    Screenshots::save(opened.get(), name + u" settings"_qs, u"defaults"_qs);

    QCOMPARE(changes.size(), 0);
    QVERIFY2(!QFile::exists(settingsFile()), fileText(settingsFile()).constData());
    for (const QString &key : secretKeys)
        QVERIFY2(!KeychainManager::shared().load(key), qPrintable(key));
}

void TestSettingsPanes::controlsAndTextsStandOutInBothAppearances_data()
{
    openingWritesNothing_data();
}

void TestSettingsPanes::controlsAndTextsStandOutInBothAppearances()
{
    QFETCH(QString, name);
    const std::unique_ptr<QWidget> shown = pane(name);
    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(shown->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        Screenshots::save(shown.get(), name + u" settings"_qs,
                          scheme == Appearance::ColorScheme::dark ? u"dark"_qs : u"light"_qs);
        // The grey captions under the headlines and fields among them.
        const QStringList illegible =
            Legibility::illegibleControls(shown.get()) + Legibility::illegibleTexts(shown.get());
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; ")));
    }
}

void TestSettingsPanes::linksStayReadableInBothAppearances()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLabel *note = PaneWidgets::linkNote({}, u"xAI Console"_qs, QUrl(u"https://console.x.ai/"_qs), {}, &window);
    layout->addWidget(note);
    // Large enough for the glyphs' stems to take the link's whole colour.
    note->setFont(ViewStyle::systemFont(24));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(note->palette().color(QPalette::Link), QApplication::palette().color(QPalette::Link));
        const QImage image = note->grab().toImage();
        const QColor background = note->palette().color(QPalette::Window);
        double most = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, Contrast::ratio(image.pixelColor(x, y), background));
        }
        // What WCAG asks of text.
        QVERIFY2(most >= 4.5, qPrintable(QString::number(most)));
    }
}

void TestSettingsPanes::editWritesExactlyItsKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("input"); // typed into a field, or the text of the option chosen
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("appearance: dark") << "appearance" << "appearance" << "Dark" << QVariant(u"dark"_qs);
    QTest::newRow("whisper: binary path") << "whisper" << "whisperPath" << " /opt/w/whisper " << QVariant(u" /opt/w/whisper "_qs);
    QTest::newRow("local voice: python") << "local voice" << "ttsPythonPath" << "/venv/bin/python3" << QVariant(u"/venv/bin/python3"_qs);
    QTest::newRow("local voice: script") << "local voice" << "ttsScriptPath" << "/s/tts.py" << QVariant(u"/s/tts.py"_qs);
    QTest::newRow("grok: key, a secret") << "grok" << "grokAPIKey" << "xai-secret-1" << QVariant(u"xai-secret-1"_qs);
    QTest::newRow("grok: model") << "grok" << "grokModel" << "grok-3" << QVariant(u"grok-3"_qs);
    QTest::newRow("tools: yt-dlp") << "tools" << "ytDlpPath" << "/opt/yt-dlp" << QVariant(u"/opt/yt-dlp"_qs);
    QTest::newRow("tools: realesrgan") << "tools" << "realesrganPath" << "/r/esr" << QVariant(u"/r/esr"_qs);
    QTest::newRow("tools: cookies") << "tools" << "use_cookies" << "Enable Chrome Cookies for yt-dlp" << QVariant(true);
    QTest::newRow("storage: shadow") << "storage" << "shadowFolderPath" << "/no/such/folder" << QVariant(u"/no/such/folder"_qs);
    QTest::newRow("storage: publish") << "storage" << "publishFolderPath" << "/pub" << QVariant(u"/pub"_qs);
    QTest::newRow("spotify: id") << "spotify" << "spotifyClientID" << " id " << QVariant(u" id "_qs);
    QTest::newRow("spotify: secret") << "spotify" << "spotifyClientSecret" << "sp-secret-2 " << QVariant(u"sp-secret-2 "_qs);
    QTest::newRow("youtube: client id") << "youtube" << "googleClientID" << "123.apps" << QVariant(u"123.apps"_qs);
    QTest::newRow("youtube: client secret") << "youtube" << "googleClientSecret" << "GOCSPX-3" << QVariant(u"GOCSPX-3"_qs);
}

void TestSettingsPanes::editWritesExactlyItsKey()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, input);
    QFETCH(QVariant, stored);
    const std::unique_ptr<QWidget> opened = pane(name);
    QSignalSpy changes(&m_fixture->defaults(), &UserDefaults::changed);

    QObject *control = opened->findChild<QObject *>(key);
    QVERIFY2(control, qPrintable(key));
    if (auto *field = qobject_cast<QLineEdit *>(control)) {
        WidgetDriver::typeText(field, input);
        // Typing ends there.
        QTest::keyClick(field, Qt::Key_Return);
    } else if (auto *menu = qobject_cast<QComboBox *>(control)) {
        menu->setFocus();
        while (menu->currentText() != input && menu->currentIndex() < menu->count() - 1)
            QTest::keyClick(menu, Qt::Key_Down);
    } else {
        WidgetDriver::toggle(WidgetDriver::button(opened.get(), input));
    }

    QVERIFY(!changes.isEmpty());
    for (const QList<QVariant> &change : std::as_const(changes))
        QCOMPARE(change.first().toString(), key);
    QCOMPARE(m_fixture->defaults().value(key), stored);
    const QByteArray file = fileText(settingsFile());
    if (SettingsDefaults::isSecret(key)) {
        QCOMPARE(KeychainManager::shared().load(key), stored.toString().toUtf8());
        QVERIFY2(!file.contains(key.toUtf8()) && !file.contains(stored.toString().trimmed().toUtf8()), file.constData());
        // Masked on screen as well.
        QCOMPARE(qobject_cast<QLineEdit *>(control)->echoMode(), QLineEdit::Password);
    } else {
        QVERIFY2(file.contains(key.toUtf8() + '='), file.constData());
    }
    // Nothing else was written: the file holds this one key.
    QCOMPARE(file.count('='), SettingsDefaults::isSecret(key) ? 0 : 1);
}

void TestSettingsPanes::controlsFollowTheirKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("otherPane"); // a pane that edits the same key; "" for a write from elsewhere
    QTest::addColumn<QString>("value");

    QTest::newRow("whisper path edited in the tools pane") << "whisper" << "whisperPath" << "tools" << "/a/whisper";
    QTest::newRow("whisper path edited in the whisper pane") << "tools" << "whisperPath" << "whisper" << "/b/whisper";
    QTest::newRow("python path written elsewhere") << "local voice" << "ttsPythonPath" << "" << "/c/python3";
    QTest::newRow("grok key written elsewhere") << "grok" << "grokAPIKey" << "" << "xai-elsewhere";
    QTest::newRow("folder written elsewhere") << "storage" << "publishFolderPath" << "" << "/d/final";
}

void TestSettingsPanes::controlsFollowTheirKey()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, otherPane);
    QFETCH(QString, value);
    const std::unique_ptr<QWidget> shown = pane(name);
    auto *field = shown->findChild<QLineEdit *>(key);
    QVERIFY(field);
    // While unset, the one defaults table's value.
    QCOMPARE(field->text(), SettingsDefaults::defaultValue(key).toString());
    QVERIFY(!m_fixture->defaults().contains(key));

    if (otherPane.isEmpty()) {
        m_fixture->defaults().set(key, value);
    } else {
        const std::unique_ptr<QWidget> other = pane(otherPane);
        WidgetDriver::typeText(other->findChild<QLineEdit *>(key), value);
    }
    QCOMPARE(field->text(), value);
}

void TestSettingsPanes::choicesShowNoneForAForeignValue()
{
    UserDefaults &defaults = m_fixture->defaults();
    {
        const std::unique_ptr<QWidget> grok = pane(u"grok"_qs);
        auto *menu = grok->findChild<QComboBox *>(u"grokModel"_qs);
        QCOMPARE(menu->currentText(), u"grok-4-1-fast-non-reasoning"_qs);
        QCOMPARE(menu->count(), 8);
        defaults.set(u"grokModel"_qs, u"grok-9-future"_qs);
        QCOMPARE(menu->currentIndex(), -1);
        QCOMPARE(defaults.string(u"grokModel"_qs), u"grok-9-future"_qs);
    }
    const std::unique_ptr<QWidget> appearance = pane(u"appearance"_qs);
    const auto checked = [&appearance] {
        QStringList texts;
        for (const QRadioButton *option : appearance->findChildren<QRadioButton *>()) {
            if (option->isChecked())
                texts << option->text();
        }
        return texts;
    };
    QCOMPARE(checked(), QStringList{u"System"_qs});
    defaults.set(u"appearance"_qs, u"Dark"_qs);
    QCOMPARE(checked(), QStringList());
    defaults.set(u"appearance"_qs, u"light"_qs);
    QCOMPARE(checked(), QStringList{u"Light"_qs});
}

void TestSettingsPanes::togglesThroughTheAccessibilityBusAreStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("before"); // stored before the pane opens; none for an unset key
    QTest::addColumn<QString>("option");  // the text of the check box or radio button toggled
    QTest::addColumn<QVariant>("stored"); // none where the toggle changes nothing

    QTest::newRow("appearance: Light, from the default")
        << "appearance" << "appearance" << QVariant() << "Light" << QVariant(u"light"_qs);
    QTest::newRow("appearance: Dark, from Light")
        << "appearance" << "appearance" << QVariant(u"light"_qs) << "Dark" << QVariant(u"dark"_qs);
    QTest::newRow("appearance: System, from a foreign value")
        << "appearance" << "appearance" << QVariant(u"Dark"_qs) << "System" << QVariant(u"system"_qs);
    // The checked option of a group stays checked.
    QTest::newRow("appearance: the chosen option again")
        << "appearance" << "appearance" << QVariant(u"dark"_qs) << "Dark" << QVariant();
    QTest::newRow("tools: cookies on")
        << "tools" << "use_cookies" << QVariant() << "Enable Chrome Cookies for yt-dlp" << QVariant(true);
    QTest::newRow("tools: cookies off")
        << "tools" << "use_cookies" << QVariant(true) << "Enable Chrome Cookies for yt-dlp" << QVariant(false);
}

void TestSettingsPanes::togglesThroughTheAccessibilityBusAreStored()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QVariant, before);
    QFETCH(QString, option);
    QFETCH(QVariant, stored);
    UserDefaults &defaults = m_fixture->defaults();
    if (before.isValid())
        defaults.set(key, before);
    const std::unique_ptr<QWidget> opened = pane(name);
    QAbstractButton *toggled = WidgetDriver::button(opened.get(), option);
    QVERIFY(toggled);
    QSignalSpy changes(&defaults, &UserDefaults::changed);

    // What a screen reader's toggle action does: the button changes its state without a click.
    QVERIFY(WidgetDriver::doAccessibleAction(toggled, QAccessibleActionInterface::toggleAction()));

    QCOMPARE(changes.size(), stored.isValid() ? 1 : 0);
    QCOMPARE(defaults.value(key), stored.isValid() ? stored : before);
    if (stored.isValid()) {
        const QByteArray line = key.toUtf8() + '=' + stored.toString().toUtf8() + '\n';
        QVERIFY2(fileText(settingsFile()).contains(line), fileText(settingsFile()).constData());
    }
    QCOMPARE(toggled->isChecked(), stored.isValid() ? stored != QVariant(false) : true);

    // Removed from elsewhere, the key is shown by its default and stays unset: showing it stores nothing.
    defaults.remove(key);
    QCOMPARE(toggled->isChecked(), key == u"appearance" ? option == u"System" : false);
    QVERIFY(!defaults.contains(key));
}

void TestSettingsPanes::textsSetThroughTheAccessibilityBusAreStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("storage: shadow folder") << "storage" << "shadowFolderPath" << "/media/big disk/shadow";
    QTest::newRow("storage: publish folder") << "storage" << "publishFolderPath" << "/media/final";
    QTest::newRow("tools: yt-dlp") << "tools" << "ytDlpPath" << "/opt/yt-dlp/yt-dlp";
    QTest::newRow("whisper: binary path") << "whisper" << "whisperPath" << "/opt/w/whisper";
    QTest::newRow("grok: key, a secret") << "grok" << "grokAPIKey" << "xai-set-by-a-reader";
    QTest::newRow("tools: emptied") << "tools" << "ytDlpPath" << "";
}

void TestSettingsPanes::textsSetThroughTheAccessibilityBusAreStored()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, text);
    UserDefaults &defaults = m_fixture->defaults();
    const std::unique_ptr<QWidget> opened = pane(name);
    auto *field = opened->findChild<QLineEdit *>(key);
    QVERIFY(field);
    QSignalSpy changes(&defaults, &UserDefaults::changed);

    // What a screen reader's set-text does: the field's text changes without a keystroke.
    QVERIFY(WidgetDriver::setAccessibleText(field, text));

    // Stored once, as typing the whole text in one go would.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(defaults.value(key), QVariant(text));
    if (SettingsDefaults::isSecret(key)) {
        QCOMPARE(KeychainManager::shared().load(key), text.toUtf8());
    } else {
        const QByteArray line = key.toUtf8() + '=' + text.toUtf8() + '\n';
        QVERIFY2(fileText(settingsFile()).contains(line), fileText(settingsFile()).constData());
    }
    QCOMPARE(field->text(), text);

    // Removed from elsewhere, the key is shown by its default and stays unset: showing it stores nothing.
    defaults.remove(key);
    QCOMPARE(field->text(), SettingsDefaults::defaultValue(key).toString());
    QVERIFY(!defaults.contains(key));
}

void TestSettingsPanes::toolPathIsUsable_data()
{
    QTest::addColumn<QString>("path"); // "<dir>" stands for a temporary folder made for the case
    QTest::addColumn<bool>("usable");

    QTest::newRow("executable file") << "<dir>/tool" << true;
    QTest::newRow("link to an executable file") << "<dir>/link" << true;
    QTest::newRow("file without the execute bit") << "<dir>/plain" << false;
    QTest::newRow("missing file") << "<dir>/missing" << false;
    QTest::newRow("folder") << "<dir>" << false;
    QTest::newRow("empty path") << "" << false;
    QTest::newRow("tilde is not expanded") << "~/tool" << false;
    QTest::newRow("bare name is not searched for") << "sh" << false;
}

void TestSettingsPanes::toolPathIsUsable()
{
    QFETCH(QString, path);
    QFETCH(bool, usable);
    QTemporaryDir folder;
    makeExecutable(folder.filePath(u"tool"_qs), true);
    makeExecutable(folder.filePath(u"plain"_qs), false);
    QVERIFY(QFile::link(folder.filePath(u"tool"_qs), folder.filePath(u"link"_qs)));
    // The home folder (the test's own) holds a tool too, which "~/tool" would name if tildes were expanded.
    makeExecutable(QDir::homePath() + u"/tool"_qs, true);

    QCOMPARE(ToolVerification::isUsable(path.replace(u"<dir>"_qs, folder.path())), usable);
}

void TestSettingsPanes::verificationMarksEveryRowUntilTheNext()
{
    QTemporaryDir folder;
    makeExecutable(folder.filePath(u"ffmpeg"_qs), true);
    UserDefaults &defaults = m_fixture->defaults();
    for (const ToolVerification::Tool &tool : ToolVerification::tools())
        defaults.set(tool.key, folder.filePath(u"missing-"_qs + tool.label));
    defaults.set(u"ffmpegPath"_qs, folder.filePath(u"ffmpeg"_qs));
    const std::unique_ptr<QWidget> shown = pane(u"tools"_qs);
    auto *tools = static_cast<GeneralSettingsView *>(shown.get());
    const auto statusTips = [&shown] {
        QStringList tips;
        for (const QLabel *label : shown->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->toolTip().isEmpty())
                tips << label->toolTip();
        }
        return tips;
    };
    QCOMPARE(statusTips(), QStringList());

    WidgetDriver::click(WidgetDriver::button(shown.get(), u"Verify Tools"_qs));
    QTRY_VERIFY(!tools->isVerifying());
    QCOMPARE(tools->verificationResults().size(), 7);
    QCOMPARE(tools->verificationResults().value(u"ffmpeg"_qs), (ToolVerification::Result{true, {}}));
    QCOMPARE(tools->verificationResults().values().count(ToolVerification::Result{false, {}}), 6);
    QCOMPARE(statusTips().count(u"Found and executable"_qs), 1);
    QCOMPARE(statusTips().count(u"Not found or not executable"_qs), 6);
    Screenshots::save(shown.get(), u"tools settings"_qs, u"verified"_qs);

    // A changed path keeps its old mark until the next check.
    WidgetDriver::typeText(shown->findChild<QLineEdit *>(u"ffmpegPath"_qs), u"/nowhere/ffmpeg"_qs);
    QCOMPARE(statusTips().count(u"Found and executable"_qs), 1);
    Coroutines::wait(tools->verifyTools());
    QCOMPARE(statusTips().count(u"Not found or not executable"_qs), 7);
}

void TestSettingsPanes::adapterIsAskedForItsProgram()
{
    // The application's own adapters, whose programs are looked for on the search path a run's commands get:
    // the application's own, behind the folders of the configured tools.
    const QString adapters = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic");
    const ScopedEnvironment searchPath("PATH", QByteArray("/nowhere"));
    QTemporaryDir tools;
    makeExecutable(tools.filePath(u"ffmpeg"_qs), true);
    UserDefaults &defaults = m_fixture->defaults();
    for (const ToolVerification::Tool &tool : ToolVerification::tools())
        defaults.set(tool.key, tools.filePath(u"missing-"_qs + tool.label));
    defaults.set(u"whisperPath"_qs, adapters + u"/clipstead-mlx-whisper"_qs);
    defaults.set(u"fxUpscalePath"_qs, adapters + u"/clipstead-fx-upscale"_qs);
    defaults.set(u"ffmpegPath"_qs, tools.filePath(u"ffmpeg"_qs));
    const std::unique_ptr<QWidget> shown = pane(u"tools"_qs);
    auto *general = static_cast<GeneralSettingsView *>(shown.get());

    // The upscaler finds the configured ffmpeg; speech-to-text finds no whisper, and says so under its row.
    Coroutines::wait(general->verifyTools());
    QCOMPARE(general->verificationResults().value(u"fx-upscale"_qs), (ToolVerification::Result{true, {}}));
    const ToolVerification::Result whisper = general->verificationResults().value(u"whisper"_qs);
    QVERIFY(!whisper.usable);
    QVERIFY2(whisper.reason.startsWith(u"clipstead-mlx-whisper: openai-whisper's `whisper` command is not on PATH"_qs),
             qPrintable(whisper.reason));
    QVERIFY(WidgetDriver::visibleTexts(shown.get()).contains(whisper.reason));
    Screenshots::save(shown.get(), u"tools settings"_qs, u"adapter without its program"_qs);

    // Beside a configured tool, whisper is found.
    QVERIFY(writeStandInWhisper(tools.path()));
    Coroutines::wait(general->verifyTools());
    QCOMPARE(general->verificationResults().value(u"whisper"_qs), (ToolVerification::Result{true, {}}));
    QVERIFY(!WidgetDriver::visibleTexts(shown.get()).contains(whisper.reason));
}

void TestSettingsPanes::copiedMarkLastsItsWholeTime()
{
    CopyFeedback feedback(300ms);
    QElapsedTimer sinceSecondCopy;
    feedback.copy(u"sudo apt install yt-dlp"_qs, u"yt-dlp"_qs);
    QCOMPARE(feedback.copiedLabel(), u"yt-dlp"_qs);
    QTest::qWait(150);
    feedback.copy(u"sudo apt install ffmpeg"_qs, u"ffmpeg"_qs);
    sinceSecondCopy.start();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"sudo apt install ffmpeg"_qs);
    QCOMPARE(feedback.copiedLabel(), u"ffmpeg"_qs);

    // The first copy's end leaves the second's mark alone: it goes only after its own full time.
    QTRY_VERIFY_WITH_TIMEOUT(!feedback.copiedLabel(), 5000);
    QVERIFY2(sinceSecondCopy.elapsed() >= 300, qPrintable(QString::number(sinceSecondCopy.elapsed())));
}

void TestSettingsPanes::helpOpensForOneRowAtATime()
{
    const std::unique_ptr<QWidget> shown = pane(u"tools"_qs);
    auto *tools = static_cast<GeneralSettingsView *>(shown.get());
    auto *popover = shown->findChild<HelpPopover *>();
    QVERIFY(popover);

    tools->toggleHelp(u"ffmpeg"_qs);
    QCOMPARE(tools->showingHelpFor(), u"ffmpeg"_qs);
    QTRY_VERIFY(popover->isVisible());
    QVERIFY(WidgetDriver::visibleTexts(popover).contains(u"sudo apt install ffmpeg"_qs));
    WidgetDriver::click(WidgetDriver::button(popover, u"Copy"_qs));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"sudo apt install ffmpeg"_qs);
    QVERIFY(WidgetDriver::button(popover, u"Copied"_qs));
    Screenshots::save(popover, u"tools settings"_qs, u"install help"_qs);

    // Another row's help takes the place; the same row's button closes it; closing it any way forgets it.
    tools->toggleHelp(u"whisper"_qs);
    QCOMPARE(tools->showingHelpFor(), u"whisper"_qs);
    QVERIFY(popover->isVisible());
    QVERIFY(WidgetDriver::visibleTexts(popover).contains(u"pipx install openai-whisper"_qs));
    QVERIFY(WidgetDriver::button(popover, u"Copy"_qs));
    tools->toggleHelp(u"whisper"_qs);
    QCOMPARE(tools->showingHelpFor(), std::nullopt);
    QVERIFY(!popover->isVisible());
    tools->toggleHelp(u"deno"_qs);
    popover->close();
    QCOMPARE(tools->showingHelpFor(), std::nullopt);

    // ffmpeg and ffprobe come from one package; every hint is one line, naming Debian or Python packages.
    QHash<QString, QString> hints;
    for (const ToolVerification::Tool &tool : ToolVerification::tools())
        hints.insert(tool.label, tool.installHint);
    QCOMPARE(hints.size(), 7);
    QCOMPARE(hints[u"ffprobe"_qs], hints[u"ffmpeg"_qs]);
    for (const QString &hint : std::as_const(hints)) {
        QVERIFY2(!hint.contains(u'\n') && !hint.contains(u"brew"_qs), qPrintable(hint));
    }
}

void TestSettingsPanes::guideLinesAreCopiedAsShown()
{
    const std::unique_ptr<QWidget> whisper = pane(u"whisper"_qs);
    const QStringList commands = WhisperSettingsView::guideCommands();
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands.last(), SettingsDefaults::defaultValue(u"whisperPath"_qs).toString());
    const QList<QAbstractButton *> copyButtons = whisper->findChildren<QAbstractButton *>();
    QStringList copied;
    for (QAbstractButton *button : copyButtons) {
        if (button->toolTip() == u"Copy to Clipboard") {
            QGuiApplication::clipboard()->setText(u"something else"_qs);
            WidgetDriver::click(button);
            copied << QGuiApplication::clipboard()->text();
        }
    }
    QCOMPARE(copied, commands);
    for (const QString &command : commands)
        QVERIFY(WidgetDriver::visibleTexts(whisper.get()).contains(command));
    QCOMPARE(m_fixture->defaults().contains(u"whisperPath"_qs), false);

    const std::unique_ptr<QWidget> voice = pane(u"local voice"_qs);
    QVERIFY(WidgetDriver::visibleTexts(voice.get()).contains(LocalTTSSettingsView::installCommand()));
    QCOMPARE(voice->findChild<QLineEdit *>(u"ttsScriptPath"_qs)->placeholderText(), u"Leave blank for app default"_qs);
}

void TestSettingsPanes::folderDefaultsFollowTheEdition_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("shadow");
    QTest::addColumn<QString>("publish");

    QTest::newRow("basic") << "ClipsteadBasic" << "ClipsteadShadowFiles" << "ClipsteadFinal";
    QTest::newRow("full") << "Clipstead" << "ClipsteadEnterpriseShadowFiles" << "ClipsteadEnterprise";
}

void TestSettingsPanes::folderDefaultsFollowTheEdition()
{
    QFETCH(QString, application);
    QFETCH(QString, shadow);
    QFETCH(QString, publish);
    const QString before = QCoreApplication::applicationName();
    const auto restore = qScopeGuard([&before] { QCoreApplication::setApplicationName(before); });
    QCoreApplication::setApplicationName(application);

    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    QCOMPARE(storage->findChild<QLineEdit *>(u"shadowFolderPath"_qs)->text(),
             QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/' + shadow);
    QCOMPARE(storage->findChild<QLineEdit *>(u"publishFolderPath"_qs)->text(),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + u'/' + publish);
}

void TestSettingsPanes::folderChoiceStoresThePathOrNothing()
{
    std::optional<QString> answer;
    QList<FileChooser::Request> asked;
    FileChooser::setImplementation([&](QWidget *, const FileChooser::Request &request, FileChooser::Answer reply) {
        asked << request;
        QTimer::singleShot(0, [reply, answer] { reply(answer); });
    });
    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    QList<QAbstractButton *> browseButtons;
    for (QAbstractButton *button : storage->findChildren<QAbstractButton *>()) {
        if (button->text() == u"Browse...")
            browseButtons << button;
    }
    QCOMPARE(browseButtons.size(), 2);

    WidgetDriver::click(browseButtons[0]);
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, FileChooser::Kind::openFolder);
    QTest::qWait(20);
    QVERIFY(!m_fixture->defaults().contains(u"shadowFolderPath"_qs));

    answer = u"/media/big disk/shadow"_qs;
    WidgetDriver::click(browseButtons[1]);
    QTRY_COMPARE(m_fixture->defaults().string(u"publishFolderPath"_qs), u"/media/big disk/shadow"_qs);
    QCOMPARE(storage->findChild<QLineEdit *>(u"publishFolderPath"_qs)->text(), u"/media/big disk/shadow"_qs);
    QVERIFY(!m_fixture->defaults().contains(u"shadowFolderPath"_qs));
}

void TestSettingsPanes::folderFieldsTakeOnlyAFullPath_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // "~" stands for the home folder; "" when the text is refused
    QTest::addColumn<QString>("note");   // "<home>" stands for the home folder
    QTest::addColumn<bool>("setThroughTheBus"); // as a screen reader's set-text does; else typed
    QTest::addColumn<QString>("picture");       // the state a picture of the pane is saved as, if any

    const QString anyFolder = u"Not saved: a folder is named by its full path, beginning with “/” or “~”."_qs;
    const QString otherHome = u"Not saved: “~” followed by a name is another user's home folder; a folder in your "
                              "own begins with “~/”."_qs;
    QTest::newRow("full path") << "shadowFolderPath" << "/media/big disk/shadow" << "/media/big disk/shadow" << ""
                               << true << "";
    QTest::newRow("home folder's") << "shadowFolderPath" << "~/Videos/shadow" << "~/Videos/shadow" << "" << true
                                   << "";
    QTest::newRow("home folder typed") << "publishFolderPath" << "~/Desktop/final" << "~/Desktop/final" << ""
                                       << false << "";
    QTest::newRow("home folder alone") << "publishFolderPath" << "~" << "~" << "" << true << "";
    // What is stored is not what was typed: the note says what is.
    QTest::newRow("blank before a full path")
        << "publishFolderPath" << " /media/final" << "/media/final"
        << "Saved as “/media/final”, without the blanks around it." << true << "folder saved without blanks";
    QTest::newRow("blank after the home folder's, typed")
        << "shadowFolderPath" << "~/Videos/tb " << "~/Videos/tb"
        << "Saved as “<home>/Videos/tb”, without the blanks around it." << false << "";
    QTest::newRow("relative") << "shadowFolderPath" << "myshadow" << "" << anyFolder << true << "folder refused";
    QTest::newRow("relative, typed") << "shadowFolderPath" << "myshadow" << "" << anyFolder << false << "";
    QTest::newRow("empty") << "shadowFolderPath" << "" << "" << anyFolder << true << "";
    QTest::newRow("blanks only") << "publishFolderPath" << "  " << "" << anyFolder << true << "";
    QTest::newRow("dot") << "shadowFolderPath" << "./shadow" << "" << anyFolder << true << "";
    // These do begin with "~": the note says what is wrong with them.
    QTest::newRow("another user's home") << "publishFolderPath" << "~ada/final" << "" << otherHome << true
                                         << "folder in another users home refused";
    QTest::newRow("a tilde word, typed") << "shadowFolderPath" << "~x" << "" << otherHome << false << "";
}

// A folder setting names one folder wherever the application was started, or it is not stored: the stored folder
// stays as it was, and a note under the field (and the field's description, for a screen reader) says why until
// the text names a folder again. A folder typed with blanks around it is stored without them, and the note says so.
void TestSettingsPanes::folderFieldsTakeOnlyAFullPath()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, note);
    QFETCH(bool, setThroughTheBus);
    QFETCH(QString, picture);
    if (stored.startsWith(u'~'))
        stored = QDir::homePath() + stored.sliced(1);
    note.replace(u"<home>"_qs, QDir::homePath());
    UserDefaults &defaults = m_fixture->defaults();
    const QString before = u"/media/kept"_qs;
    defaults.set(key, before);
    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *field = storage->findChild<QLineEdit *>(key);
    QVERIFY(field);
    // The notes shown under the field.
    const auto notes = [field] {
        QStringList shown;
        for (const QString &text : WidgetDriver::visibleTexts(field->parentWidget())) {
            if (text.startsWith(u"Not ") || text.startsWith(u"Saved "))
                shown << text;
        }
        return shown;
    };
    QCOMPARE(notes(), QStringList());

    if (setThroughTheBus) {
        QVERIFY(WidgetDriver::setAccessibleText(field, text));
    } else {
        WidgetDriver::typeText(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QCOMPARE(field->text(), text);
    QCOMPARE(defaults.string(key), stored.isEmpty() ? before : stored);
    QCOMPARE(notes(), note.isEmpty() ? QStringList() : QStringList{note});
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description), note);
    if (!picture.isEmpty()) {
        // The note reads as text in either appearance, red or grey.
        const QList<QLabel *> labels = storage->findChildren<QLabel *>();
        const auto shown = std::ranges::find(labels, note, &QLabel::text);
        QVERIFY(shown != labels.end());
        for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
            const Legibility::AppearanceScope appearance(scheme);
            QTRY_COMPARE(storage->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
            Screenshots::save(storage.get(), u"storage settings"_qs,
                              scheme == Appearance::ColorScheme::dark ? picture + u" dark"_qs : picture);
            const double contrast = Legibility::labelContrast(*shown);
            QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(QString::number(contrast)));
        }
    }
    if (stored.isEmpty()) {
        // Mended: stored, and the note goes.
        QVERIFY(WidgetDriver::setAccessibleText(field, u"/media/mended"_qs));
        QCOMPARE(defaults.string(key), u"/media/mended"_qs);
        QCOMPARE(notes(), QStringList());
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description), QString());
    }
}

void TestSettingsPanes::folderFieldsStoreTheFolderTheirTextNames_data()
{
    FolderTexts::addRows();
}

// Whether written into the settings file by hand, set through the accessibility bus or typed, a text stands for the
// folder every other reader takes from it: the field shows that folder, or stores it, or says it names none.
void TestSettingsPanes::folderFieldsStoreTheFolderTheirTextNames()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    const QString key = u"publishFolderPath"_qs;
    UserDefaults &defaults = m_fixture->defaults();
    const auto noteOf = [](QLineEdit *field) {
        return QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
    };

    defaults.set(key, text);
    std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *field = storage->findChild<QLineEdit *>(key);
    QCOMPARE(field->text(), folder.isEmpty() ? text : folder);
    if (folder.isEmpty())
        QVERIFY2(noteOf(field).startsWith(u"Not used: "_qs), qPrintable(noteOf(field)));
    else
        QCOMPARE(noteOf(field), QString());
    storage.reset();

    const QString before = u"/media/kept"_qs;
    // A tab or a line break is no keystroke of a field, but the bus sets them as any other character.
    const bool typeable = !text.contains(u'\t') && !text.contains(u'\n');
    for (const bool typed : {false, true}) {
        if (typed && !typeable)
            continue;
        defaults.set(key, before);
        storage = pane(u"storage"_qs);
        field = storage->findChild<QLineEdit *>(key);
        if (typed) {
            WidgetDriver::typeText(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QVERIFY(WidgetDriver::setAccessibleText(field, text));
        }
        QCOMPARE(field->text(), text);
        QCOMPARE(defaults.string(key), folder.isEmpty() ? before : folder);
        if (folder.isEmpty())
            QVERIFY2(noteOf(field).startsWith(u"Not saved: "_qs), qPrintable(noteOf(field)));
        else if (text != text.trimmed())
            QCOMPARE(noteOf(field), u"Saved as “%1”, without the blanks around it."_qs.arg(folder));
        else
            QCOMPARE(noteOf(field), QString());
    }
}

void TestSettingsPanes::aTypedFolderIsStoredOnlyOnceItsEditEnds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end");    // how the edit ends: "Return", "another field", "pane hidden", "pane closed"
    QTest::addColumn<QString>("stored"); // "~" stands for the home folder; "" when the text is refused

    // "~" alone, the first keystroke of each, names the home folder.
    QTest::newRow("a tilde word") << "shadowFolderPath" << "~myshadow" << "Return" << "";
    QTest::newRow("another user's home") << "publishFolderPath" << "~ada/x" << "another field" << "";
    QTest::newRow("relative, window closed") << "shadowFolderPath" << "myshadow" << "pane closed" << "";
    QTest::newRow("below the home folder") << "shadowFolderPath" << "~/Videos/shadow" << "Return" << "~/Videos/shadow";
    QTest::newRow("blank after a full path") << "shadowFolderPath" << "/some/path/tb " << "Return" << "/some/path/tb";
    // "/" alone, and every text on the way, name folders too.
    QTest::newRow("full path, left") << "publishFolderPath" << "/media/final" << "another field" << "/media/final";
    QTest::newRow("full path, pane hidden") << "shadowFolderPath" << "/media/shadow" << "pane hidden" << "/media/shadow";
    QTest::newRow("full path, pane closed") << "publishFolderPath" << "/media/final" << "pane closed" << "/media/final";
}

// Typed key by key, a folder passes through texts the user does not mean, some of them folders ("~", "/m"): the
// settings file keeps the folder stored before the edit until it ends, and then takes the text only if it is a full
// path.
void TestSettingsPanes::aTypedFolderIsStoredOnlyOnceItsEditEnds()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    QFETCH(QString, stored);
    if (stored.startsWith(u'~'))
        stored = QDir::homePath() + stored.sliced(1);
    const QString before = u"/media/kept"_qs;
    m_fixture->defaults().set(key, before);
    std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *field = storage->findChild<QLineEdit *>(key);
    QVERIFY(field);

    field->setFocus();
    field->selectAll();
    for (const QChar typedKey : typed) {
        QTest::keyClicks(field, QString(typedKey));
        QCOMPARE(storedText(settingsFile(), key), before);
    }
    QCOMPARE(field->text(), typed);

    if (end == u"Return") {
        QTest::keyClick(field, Qt::Key_Return);
    } else if (end == u"another field") {
        const QString other = key == u"shadowFolderPath" ? u"publishFolderPath"_qs : u"shadowFolderPath"_qs;
        storage->findChild<QLineEdit *>(other)->setFocus();
        QVERIFY(!field->hasFocus());
    } else if (end == u"pane hidden") {
        storage->hide();
    } else {
        storage.reset();
    }

    QCOMPARE(storedText(settingsFile(), key), stored.isEmpty() ? before : stored);
    QCOMPARE(m_fixture->defaults().string(key), stored.isEmpty() ? before : stored);
}

void TestSettingsPanes::aStoredFolderThatIsNoFullPathIsShownUnused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("why");

    const QString anyFolder = u"a folder is named by its full path, beginning with “/” or “~”."_qs;
    QTest::newRow("relative shadow folder") << "shadowFolderPath" << "myshadow" << anyFolder;
    QTest::newRow("empty publish folder") << "publishFolderPath" << "" << anyFolder;
    QTest::newRow("another user's home")
        << "shadowFolderPath" << "~ada/x"
        << u"“~” followed by a name is another user's home folder; a folder in your own begins with “~/”."_qs;
}

// A folder stored by an earlier version or by hand that is no full path: the field shows it as stored and says that
// the default folder is used instead, as every reader does, until the user names a folder.
void TestSettingsPanes::aStoredFolderThatIsNoFullPathIsShownUnused()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, why);
    UserDefaults &defaults = m_fixture->defaults();
    defaults.set(key, stored);
    const QString byDefault = SettingsDefaults::defaultValue(key).toString();
    QCOMPARE(defaults.string(key), byDefault);
    QSignalSpy changes(&defaults, &UserDefaults::changed);

    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *field = storage->findChild<QLineEdit *>(key);
    QVERIFY(field);
    QCOMPARE(field->text(), stored);
    const QString said = u"Not used: "_qs + why + u" The default folder, “%1”, is used instead."_qs.arg(byDefault);
    QVERIFY(WidgetDriver::visibleTexts(storage.get()).contains(said));
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description), said);
    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(storage->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        Screenshots::save(storage.get(), u"storage settings"_qs,
                          scheme == Appearance::ColorScheme::dark ? u"folder unused dark"_qs : u"folder unused"_qs);
    }
    // Showing it stored nothing.
    QCOMPARE(changes.size(), 0);
    QCOMPARE(storedText(settingsFile(), key), stored);

    WidgetDriver::typeText(field, u"/media/named"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(defaults.string(key), u"/media/named"_qs);
    QVERIFY(!WidgetDriver::visibleTexts(storage.get()).contains(said));
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description), QString());
}

// Every red note under a field reads as text must against the pane, in either appearance.
void TestSettingsPanes::redNotesReadInBothAppearances()
{
    m_fixture->defaults().set(u"publishFolderPath"_qs, u"final"_qs);
    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    QVERIFY(WidgetDriver::setAccessibleText(storage->findChild<QLineEdit *>(u"shadowFolderPath"_qs), u"myshadow"_qs));
    const std::unique_ptr<QWidget> grok = pane(u"grok"_qs);
    QList<QLabel *> notes;
    for (QWidget *shown : {storage.get(), grok.get()}) {
        for (QLabel *label : shown->findChildren<QLabel *>()) {
            if (label->text().startsWith(u"Not saved") || label->text().startsWith(u"Not used"))
                notes << label;
        }
    }
    QCOMPARE(notes.size(), 3);
    // When the Secret Service refuses a key is not for this test: its note is shown here for its colours alone.
    notes.last()->show();

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(storage->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        QTRY_COMPARE(grok->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        for (const QLabel *note : std::as_const(notes)) {
            QVERIFY(note->isVisible());
            const double contrast = textContrast(note);
            QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(note->text() + u": "_qs + QString::number(contrast)));
        }
    }
}

void TestSettingsPanes::shadowFilesAreClearedOnlyWhenConfirmed()
{
    QTemporaryDir shadow;
    const auto write = [&shadow](const QString &name, qsizetype bytes) {
        QFile file(shadow.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'x')) != bytes)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    };
    write(u"shadow_0123456789ab.mp4"_qs, 2048);
    write(u"holiday 2025.mp4"_qs, 4096);
    write(u"transcript.srt"_qs, 100);
    m_fixture->defaults().set(u"shadowFolderPath"_qs, shadow.path());
    m_fixture->appState().updateShadowFolderSize();
    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *clear = storage->findChild<QPushButton *>(u"clearShadowFiles"_qs);
    QTRY_COMPARE(clear->text(), u"Clear Shadow Files (2 KB)"_qs);

    const auto answer = [clear](const QString &choice) {
        WidgetDriver::click(clear);
        auto *confirmation = WidgetDriver::topLevel<QMessageBox>();
        QVERIFY(confirmation);
        QCOMPARE(confirmation->text(), u"Clear Shadow Files?"_qs);
        QCOMPARE(confirmation->informativeText(),
                 u"This will delete only the bulky media files (videos/audio). Your transcripts, scripts, and AI "
                 "metadata will be preserved."_qs);
        // The style lays the two out in its own order.
        QStringList choices;
        for (const QAbstractButton *button : confirmation->buttons())
            choices << button->text();
        choices.sort();
        QCOMPARE(choices, QStringList({"Cancel", "Delete Recreatable Media"}));
        Screenshots::save(confirmation, u"storage settings"_qs, u"clear confirmation"_qs);
        WidgetDriver::click(WidgetDriver::button(confirmation, choice));
        QTRY_VERIFY(!confirmation->isVisible());
    };

    answer(u"Cancel"_qs);
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(20);
    QVERIFY(QFile::exists(shadow.filePath(u"shadow_0123456789ab.mp4"_qs)));
    QCOMPARE(clear->text(), u"Clear Shadow Files (2 KB)"_qs);

    answer(u"Delete Recreatable Media"_qs);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QFile::exists(shadow.filePath(u"shadow_0123456789ab.mp4"_qs)));
    QVERIFY(QFile::exists(shadow.filePath(u"holiday 2025.mp4"_qs)));
    QVERIFY(QFile::exists(shadow.filePath(u"transcript.srt"_qs)));
    QTRY_COMPARE(clear->text(), u"Clear Shadow Files (Zero KB)"_qs);
    Screenshots::save(storage.get(), u"storage settings"_qs, u"cleared"_qs);
}

void TestSettingsPanes::aClearingThatStopsIsSaidInTheWindow_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sizeAfter");

    // The shadow folder holds media of 1, 2 and 4 KB, named in that order; clearing goes by name, and the last
    // cannot be removed.
    QTest::newRow("below a file") << "<fixture>/a file/shadow"
                                  << "Cannot create the folder \"<fixture>/a file/shadow\". No file was removed."
                                  << "Zero KB";
    QTest::newRow("a file in use") << "<fixture>/shadow"
                                   << "Cannot remove \"<fixture>/shadow/shadow_000000000003.mp4\": Device or resource "
                                      "busy. 2 files were removed before that."
                                   << "4 KB";
}

// The message says why the clearing stopped and what it did before, and the size offered is measured again.
void TestSettingsPanes::aClearingThatStopsIsSaidInTheWindow()
{
    QFETCH(QString, setting);
    QFETCH(QString, reason);
    QFETCH(QString, sizeAfter);
    setting.replace(u"<fixture>"_qs, m_fixture->folder());
    reason.replace(u"<fixture>"_qs, m_fixture->folder());
    QFile file(m_fixture->folder() + u"/a file"_qs);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString shadow = m_fixture->folder() + u"/shadow"_qs;
    QVERIFY(QDir().mkpath(shadow));
    for (const auto &[name, bytes] : {std::pair(u"shadow_000000000001.mp4"_qs, 1000),
                                      std::pair(u"shadow_000000000002.mp4"_qs, 2000),
                                      std::pair(u"shadow_000000000003.mp4"_qs, 4000)}) {
        QFile media(shadow + u'/' + name);
        QVERIFY(media.open(QIODevice::WriteOnly) && media.write(QByteArray(bytes, 'x')) == bytes);
    }
    const UnremovableFile inUse(shadow + u"/shadow_000000000003.mp4"_qs);
    if (!inUse.error().isEmpty())
        QSKIP(qPrintable(u"this test needs a file that cannot be removed: "_qs + inUse.error()));
    m_fixture->defaults().set(u"shadowFolderPath"_qs, setting);
    const std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    auto *clear = storage->findChild<QPushButton *>(u"clearShadowFiles"_qs);
    QTRY_VERIFY(clear->text() != u"Clear Shadow Files (0 KB)"_qs);
    // A size no scan gives, so that only a scan after the clearing can show the one expected.
    m_fixture->appState().setShadowFolderSize(u"not measured"_qs);

    WidgetDriver::click(clear);
    auto *confirmation = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(confirmation);
    WidgetDriver::click(WidgetDriver::button(confirmation, u"Delete Recreatable Media"_qs));
    QTRY_VERIFY(!confirmation->isVisible());

    const QPointer<QMessageBox> said = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(said);
    QCOMPARE(said->text(), u"Cannot Clear Shadow Files"_qs);
    QCOMPARE(said->informativeText(), reason);
    QCOMPARE(said->icon(), QMessageBox::Warning);
    Screenshots::save(said, u"storage settings"_qs, u"clearing stopped "_qs + QTest::currentDataTag());
    WidgetDriver::click(WidgetDriver::button(said, u"OK"_qs));
    QTRY_VERIFY(!said);
    QTRY_COMPARE(clear->text(), u"Clear Shadow Files (%1)"_qs.arg(sizeAfter));
}

// The size offered on the button is the one of the folder the setting names now, however it came to name it,
// and a window opened later offers it too.
void TestSettingsPanes::clearingOffersTheSizeOfTheFolderNamedNow()
{
    const auto writeMedia = [](const QString &folder, qsizetype bytes) {
        QDir().mkpath(folder);
        QFile file(folder + u"/shadow_0123456789ab.mp4"_qs);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'x')) != bytes)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    };
    const QString first = m_fixture->folder() + u"/first"_qs;
    const QString second = m_fixture->folder() + u"/second"_qs;
    writeMedia(first, 2048);
    writeMedia(second, 550 * 1024);
    m_fixture->defaults().set(u"shadowFolderPath"_qs, first);
    std::unique_ptr<QWidget> storage = pane(u"storage"_qs);
    const auto clearText = [&storage] { return storage->findChild<QPushButton *>(u"clearShadowFiles"_qs)->text(); };
    QTRY_COMPARE(clearText(), u"Clear Shadow Files (2 KB)"_qs);

    QVERIFY(WidgetDriver::setAccessibleText(storage->findChild<QLineEdit *>(u"shadowFolderPath"_qs), second));
    QTRY_COMPARE(clearText(), u"Clear Shadow Files (%1)"_qs.arg(ByteCountFormat::fileSize(550 * 1024)));

    // Closed and opened again.
    storage.reset();
    storage = pane(u"storage"_qs);
    QCOMPARE(clearText(), u"Clear Shadow Files (%1)"_qs.arg(ByteCountFormat::fileSize(550 * 1024)));

    // Named from elsewhere (the folder chooser, another window).
    m_fixture->defaults().set(u"shadowFolderPath"_qs, first);
    QTRY_COMPARE(clearText(), u"Clear Shadow Files (2 KB)"_qs);
}

void TestSettingsPanes::spotifyCheckShowsWhatTheServiceSaid()
{
    const std::unique_ptr<QWidget> shown = pane(u"spotify"_qs);
    auto *spotify = static_cast<SpotifySettingsView *>(shown.get());
    QAbstractButton *verify = WidgetDriver::button(shown.get(), u"Verify Credentials"_qs);
    QVERIFY(!verify->isEnabled());
    WidgetDriver::typeText(shown->findChild<QLineEdit *>(u"spotifyClientID"_qs), u" client-1 "_qs);
    QVERIFY(!verify->isEnabled());
    WidgetDriver::typeText(shown->findChild<QLineEdit *>(u"spotifyClientSecret"_qs), u"  "_qs);
    QVERIFY(verify->isEnabled());

    // Spaces alone enable the check, which then sends them trimmed away; the stored values stay as typed.
    m_peer->enqueue(FakeHttpPeer::Response::json(400, R"({"error":"invalid_client","error_description":"Invalid client"})"));
    WidgetDriver::click(verify);
    QVERIFY(spotify->isVerifying());
    QVERIFY(!verify->isEnabled());
    QTRY_VERIFY(!spotify->isVerifying());
    QCOMPARE(spotify->statusMessage(), u"Auth Failed (invalid_client): Invalid client"_qs);
    QVERIFY(spotify->isError());
    QVERIFY(WidgetDriver::visibleTexts(shown.get()).contains(u"Auth Failed (invalid_client): Invalid client"_qs));
    QCOMPARE(m_peer->requests().size(), 1);
    const QByteArray expectedAuthorization = "Basic " + QByteArray("client-1:").toBase64();
    QCOMPARE(m_peer->requests()[0].header("Authorization"), expectedAuthorization);
    QCOMPARE(m_fixture->defaults().string(u"spotifyClientID"_qs), u" client-1 "_qs);

    // Success replaces the red text by the green one; neither value is touched.
    WidgetDriver::typeText(shown->findChild<QLineEdit *>(u"spotifyClientSecret"_qs), u"secret-9 "_qs);
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"tok","token_type":"Bearer","expires_in":3600})"));
    WidgetDriver::click(verify);
    QTRY_VERIFY(!spotify->isVerifying());
    QCOMPARE(spotify->statusMessage(), u"Credentials verified successfully!"_qs);
    QVERIFY(!spotify->isError());
    QCOMPARE(m_peer->requests()[1].header("Authorization"), "Basic " + QByteArray("client-1:secret-9").toBase64());
    QCOMPARE(m_fixture->defaults().string(u"spotifyClientSecret"_qs), u"secret-9 "_qs);
    QVERIFY(!fileText(settingsFile()).contains("secret-9"));
    Screenshots::save(shown.get(), u"spotify settings"_qs, u"verified"_qs);

    // The service cannot be reached: the transport's own words.
    m_peer.reset();
    WidgetDriver::click(verify);
    QTRY_VERIFY(!spotify->isVerifying());
    QVERIFY(spotify->isError());
    QVERIFY(!spotify->statusMessage().value_or(QString()).isEmpty());
}

QTEST_MAIN(TestSettingsPanes)
#include "tst_settingspanes.moc"
