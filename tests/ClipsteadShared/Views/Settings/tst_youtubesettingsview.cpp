// The YouTube accounts pane against loopback Google peers: the client id kept trimmed, channels connected
// through the browser sign-in (a test hook plays the browser and follows the consent page's address back to
// the loopback listener), listed with their avatars, made the default and removed, and a failed sign-in
// shown until the next attempt.

#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/YouTubeAuthManager.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Views/Settings/YouTubeAccountRow.h"
#include "ClipsteadShared/Views/Settings/YouTubeSettingsView.h"
#include "support/FakeHttpPeer.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString alpha = u"UCalpha"_qs;
const QString beta = u"UCbeta"_qs;

QByteArray redSquare()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(220, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}

class TestYouTubeSettingsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void avatarAddress_data();
    void avatarAddress();
    void clientIDIsKeptTrimmed();
    void channelsAreConnectedListedMadeDefaultAndRemoved();
    void failedSignInShowsUntilTheNextAttempt();

private:
    YouTubeSettingsView &pane();
    YouTubeAccountRow *row(const QString &id) const { return m_pane->findChild<YouTubeAccountRow *>(id); }
    // Whether the row shows the "Default" badge (else its "Set Default" link).
    bool showsDefault(const QString &id) const { return WidgetDriver::visibleTexts(row(id)).contains(u"Default"_qs); }

    QTemporaryDir m_folder;
    ConsoleLogger m_logger{[](const QByteArray &) {}};
    std::unique_ptr<FakeHttpPeer> m_google;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<YouTubeAuthManager> m_manager;
    std::unique_ptr<YouTubeSettingsView> m_pane;
    QNetworkAccessManager m_browser;
    // What the browser sends back for the consent page: the query of the redirect.
    std::function<QByteArray(const QUrlQuery &consent)> m_consentAnswer;
    QList<QUrl> m_consentPages;
};

void TestYouTubeSettingsView::initTestCase()
{
    QApplication::setStyle(u"Fusion"_qs);
    QVERIFY(m_folder.isValid());
}

void TestYouTubeSettingsView::init()
{
    m_google = std::make_unique<FakeHttpPeer>();
    m_google->setHandler([](const FakeHttpPeer::Request &request) {
        if (request.path() == u"/avatars/alpha.png")
            return FakeHttpPeer::Response{200, {{"Content-Type", "image/png"}}, redSquare()};
        return FakeHttpPeer::Response::text(404, "not here");
    });
    m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QLatin1String(QTest::currentTestFunction()) + u".ini"_qs),
                                                KeychainManager::shared(), m_logger);
    m_http = std::make_unique<HttpClient>();
    m_consentPages.clear();
    // The browser: it shows the consent page, and a moment later comes back to the loopback listener named
    // in the page's address with what the provider would answer.
    m_consentAnswer = [](const QUrlQuery &consent) {
        return "code=4%2F0Acode&state=" + consent.queryItemValue(u"state"_qs).toLatin1();
    };
    YouTubeAuthManager::Options options;
    options.accountsBaseUrl = options.oauthBaseUrl = options.youtubeBaseUrl = m_google->baseUrl();
    options.printLine = [](const QString &) {};
    options.openBrowser = [this](const QUrl &page) {
        m_consentPages << page;
        const QUrlQuery consent(page);
        if (!m_consentAnswer)
            return true;
        QUrl callback(consent.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded));
        callback.setQuery(QString::fromLatin1(m_consentAnswer(consent)), QUrl::StrictMode);
        QTimer::singleShot(0, this, [this, callback] {
            QNetworkReply *reply = m_browser.get(QNetworkRequest(callback));
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        });
        return true;
    };
    m_manager = std::make_unique<YouTubeAuthManager>(*m_defaults, KeychainManager::shared(), *m_http, options);
}

void TestYouTubeSettingsView::cleanup()
{
    m_pane.reset();
    m_manager.reset();
    for (const QString &channel : {alpha, beta}) {
        KeychainManager::shared().remove(u"yt_access_"_qs + channel);
        KeychainManager::shared().remove(u"yt_refresh_"_qs + channel);
    }
    KeychainManager::shared().remove(u"googleClientSecret"_qs);
}

YouTubeSettingsView &TestYouTubeSettingsView::pane()
{
    if (!m_pane) {
        m_pane = std::make_unique<YouTubeSettingsView>(*m_defaults, *m_manager, *m_http);
        m_pane->resize(620, 560);
        m_pane->show();
        if (!QTest::qWaitForWindowExposed(m_pane.get()))
            qWarning("the pane did not come on screen");
    }
    return *m_pane;
}

void TestYouTubeSettingsView::avatarAddress_data()
{
    QTest::addColumn<QString>("address"); // "<none>" for a channel without one
    QTest::addColumn<bool>("loaded");

    QTest::newRow("https") << "https://yt3.ggpht.com/abc=s88-c-k" << true;
    QTest::newRow("http") << "http://127.0.0.1:8080/a.png" << true;
    QTest::newRow("none") << "<none>" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not an address") << "http://exa mple.com/%zz" << false;
    QTest::newRow("a local file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "https:///a.png" << false;
}

void TestYouTubeSettingsView::avatarAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, loaded);
    const YouTubeAccount account{alpha, u"Alpha"_qs,
                                 address == u"<none>" ? std::nullopt : std::optional<QString>(address)};
    QCOMPARE(YouTubeAccountRow::avatarUrl(account).has_value(), loaded);
}

void TestYouTubeSettingsView::clientIDIsKeptTrimmed()
{
    YouTubeSettingsView &view = pane();
    QAbstractButton *signIn = WidgetDriver::button(&view, u"Connect Google Account"_qs);
    QVERIFY(!signIn->isEnabled());
    auto *field = view.findChild<QLineEdit *>(u"googleClientID"_qs);
    QCOMPARE(field->echoMode(), QLineEdit::Password);

    WidgetDriver::typeText(field, u"  123-abc.apps.googleusercontent.com  "_qs);
    QCOMPARE(m_defaults->string(u"googleClientID"_qs), u"123-abc.apps.googleusercontent.com"_qs);
    QCOMPARE(field->text(), u"123-abc.apps.googleusercontent.com"_qs);
    QVERIFY(signIn->isEnabled());

    QGuiApplication::clipboard()->setText(u"\t456-def.apps.googleusercontent.com\n"_qs);
    QAbstractButton *paste = nullptr;
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        if (button->toolTip() == u"Paste from clipboard")
            paste = button;
    }
    QVERIFY(paste);
    WidgetDriver::click(paste);
    QCOMPARE(m_defaults->string(u"googleClientID"_qs), u"456-def.apps.googleusercontent.com"_qs);
    QCOMPARE(field->text(), u"456-def.apps.googleusercontent.com"_qs);

    // A clipboard without text changes nothing.
    auto *picture = new QMimeData;
    picture->setImageData(QImage(2, 2, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(picture);
    view.pasteClientID();
    QCOMPARE(m_defaults->string(u"googleClientID"_qs), u"456-def.apps.googleusercontent.com"_qs);
}

void TestYouTubeSettingsView::channelsAreConnectedListedMadeDefaultAndRemoved()
{
    m_defaults->set(u"googleClientID"_qs, u" 123-abc.apps.googleusercontent.com"_qs);
    YouTubeSettingsView &view = pane();
    QVERIFY(WidgetDriver::visibleTexts(&view).contains(u"No accounts connected yet."_qs));
    QVERIFY(!WidgetDriver::visibleTexts(&view).contains(u"Publishing Options"_qs));
    const QByteArray channels =
        R"({"items":[{"id":"UCalpha","snippet":{"title":"Alpha","thumbnails":{"default":{"url":")"
        + m_google->url(u"/avatars/alpha.png"_qs).toEncoded()
        + R"("}}}},{"id":"UCbeta","snippet":{"title":"Beta β"}}]})";
    m_google->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-1","refresh_token":"rt-1"})"));
    m_google->enqueue(FakeHttpPeer::Response::json(200, channels));

    QAbstractButton *signIn = WidgetDriver::button(&view, u"Connect Google Account"_qs);
    WidgetDriver::click(signIn);
    QVERIFY(view.isSigningIn());
    QVERIFY(!signIn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!view.isSigningIn(), 20000);
    QCOMPARE(view.errorMessage(), std::nullopt);

    // The id went out trimmed; the channels arrived with their tokens, the last one the default.
    QCOMPARE(m_consentPages.size(), 1);
    QCOMPARE(QUrlQuery(m_consentPages[0]).queryItemValue(u"client_id"_qs), u"123-abc.apps.googleusercontent.com"_qs);
    QCOMPARE(KeychainManager::shared().load(u"yt_access_"_qs + alpha), "at-1");
    QVERIFY(row(alpha) && row(beta));
    QCOMPARE(m_defaults->string(u"defaultYouTubeChannelID"_qs), beta);
    // New rows come on screen on the next turn of the event loop.
    QTRY_VERIFY(showsDefault(beta));
    QVERIFY(!showsDefault(alpha));
    QVERIFY(WidgetDriver::visibleTexts(row(beta)).contains(u"Beta β"_qs));
    QVERIFY(WidgetDriver::visibleTexts(row(beta)).contains(beta));
    QCOMPARE(signIn->text(), u"Add Another Account"_qs);
    QVERIFY(signIn->isEnabled());
    QVERIFY(!WidgetDriver::visibleTexts(&view).contains(u"No accounts connected yet."_qs));
    auto *picker = view.findChild<QComboBox *>(u"defaultYouTubeChannelID"_qs);
    QVERIFY(picker->isVisible());
    QCOMPARE(WidgetDriver::rowTexts(picker->view()), QStringList({"Select a channel...", "Alpha", "Beta β"}));
    QCOMPARE(picker->currentText(), u"Beta β"_qs);

    // Alpha's avatar came from its address; Beta, without one, shows the person symbol.
    QLabel *avatar = row(alpha)->findChildren<QLabel *>().first();
    QTRY_VERIFY(avatar->pixmap().toImage().pixelColor(avatar->pixmap().rect().center()).red() > 200);
    QCOMPARE(m_google->requests().last().path(), u"/avatars/alpha.png"_qs);
    QVERIFY(m_google->requests().last().header("Authorization") == std::nullopt);
    Screenshots::save(&view, u"youtube settings"_qs, u"two channels"_qs);

    // "Set Default" moves the badge and the picker; "Select a channel..." leaves no default.
    WidgetDriver::click(WidgetDriver::button(row(alpha), u"Set Default"_qs));
    QCOMPARE(m_defaults->string(u"defaultYouTubeChannelID"_qs), alpha);
    QVERIFY(showsDefault(alpha));
    QVERIFY(!showsDefault(beta));
    QCOMPARE(picker->currentText(), u"Alpha"_qs);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(m_defaults->string(u"defaultYouTubeChannelID"_qs), QString());
    QVERIFY(!showsDefault(alpha) && !showsDefault(beta));

    // Removing another channel keeps the default; removing the default one clears it at once.
    m_defaults->set(u"defaultYouTubeChannelID"_qs, beta);
    QList<QAbstractButton *> trash;
    for (QAbstractButton *button : row(alpha)->findChildren<QAbstractButton *>()) {
        if (button->toolTip() == u"Remove Alpha")
            trash << button;
    }
    QCOMPARE(trash.size(), 1);
    WidgetDriver::click(trash.first());
    QCOMPARE(KeychainManager::shared().load(u"yt_access_"_qs + alpha), std::nullopt);
    QTRY_VERIFY(!row(alpha));
    QCOMPARE(m_defaults->string(u"defaultYouTubeChannelID"_qs), beta);

    view.removeAccount(beta);
    QCOMPARE(m_defaults->string(u"defaultYouTubeChannelID"_qs), QString());
    QTRY_VERIFY(!row(beta));
    QVERIFY(WidgetDriver::visibleTexts(&view).contains(u"No accounts connected yet."_qs));
    QVERIFY(!picker->isVisible());
    QCOMPARE(signIn->text(), u"Connect Google Account"_qs);
}

void TestYouTubeSettingsView::failedSignInShowsUntilTheNextAttempt()
{
    m_defaults->set(u"googleClientID"_qs, u"123-abc.apps.googleusercontent.com"_qs);
    // The user closes the consent page without answering.
    m_consentAnswer = nullptr;
    YouTubeSettingsView &view = pane();
    QAbstractButton *signIn = WidgetDriver::button(&view, u"Connect Google Account"_qs);
    WidgetDriver::click(signIn);
    QTRY_COMPARE(m_consentPages.size(), 1);
    m_manager->cancelSignIn();
    QTRY_VERIFY(!view.isSigningIn());
    QCOMPARE(view.errorMessage(), u"The sign-in was cancelled."_qs);
    QVERIFY(WidgetDriver::visibleTexts(&view).contains(u"The sign-in was cancelled."_qs));
    QVERIFY(view.findChildren<YouTubeAccountRow *>().isEmpty());
    Screenshots::save(&view, u"youtube settings"_qs, u"sign-in failed"_qs);

    // Editing the id keeps the message; the next attempt clears it as it starts.
    WidgetDriver::typeText(view.findChild<QLineEdit *>(u"googleClientID"_qs), u"789.apps"_qs);
    QCOMPARE(view.errorMessage(), u"The sign-in was cancelled."_qs);
    WidgetDriver::click(signIn);
    QCOMPARE(view.errorMessage(), std::nullopt);
    QVERIFY(!WidgetDriver::visibleTexts(&view).contains(u"The sign-in was cancelled."_qs));
    QTRY_COMPARE(m_consentPages.size(), 2);
    m_manager->cancelSignIn();
    QTRY_VERIFY(!view.isSigningIn());
}

QTEST_MAIN(TestYouTubeSettingsView)
#include "tst_youtubesettingsview.moc"
