// The account as the user meets it: the toolbar's account view, the sign-in sheet it raises (its fields named
// for a screen reader and filled in through the accessibility bus too), signing in through the sheet against a
// back end, the back end's refusal, the account details and Sign Out.

#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Views/Account/LoginForm.h"
#include "ClipsteadShared/Views/Account/ProLoginView.h"
#include "ClipsteadShared/Views/Account/UserAvatarView.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/AppStateFixture.h"
#include "support/FakeBackend.h"
#include "support/FakeHttpPeer.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

using Response = FakeHttpPeer::Response;

UserAvatarView *accountView(const MainWindow &window)
{
    return window.accountPlace()->findChild<UserAvatarView *>();
}

// Types into the sheet's fields as the user does.
void fillIn(ProLoginView *sheet, const QString &email, const QString &password)
{
    WidgetDriver::typeText(sheet->emailField(), email);
    WidgetDriver::typeText(sheet->passwordField(), password);
}

}

// Stands in for the browser: keeps the pages the views ask it to open.
class BrowserStandIn : public QObject
{
    Q_OBJECT

public:
    BrowserStandIn()
    {
        QDesktopServices::setUrlHandler(u"https"_qs, this, "open");
        QDesktopServices::setUrlHandler(u"http"_qs, this, "open");
    }
    ~BrowserStandIn() override
    {
        QDesktopServices::unsetUrlHandler(u"https"_qs);
        QDesktopServices::unsetUrlHandler(u"http"_qs);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &page) { opened.append(page); }
};

class TestAccountViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(u"Fusion"_qs);
    }
    void init() { KeychainManager::shared().remove(u"proxyToken"_qs); }
    void cleanupTestCase() { KeychainManager::shared().remove(u"proxyToken"_qs); }

    void signInThroughTheSheetShowsTheAccount();
    void refusalShowsTheBackEndsWords();
    void sheetLinksAndDismiss();
    void accountViewFollowsTheState();
};

void TestAccountViews::signInThroughTheSheetShowsTheAccount()
{
    FakeHttpPeer peer;
    FakeBackend::serveAccount(peer, Response::json(200, R"({"token": "tok-1", "email": "ada@example.com", "firstName": "Ada",
                                        "lastName": "Lovelace"})"));
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    BrowserStandIn browser;
    MainWindow window(state);
    window.resize(1000, 650);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    UserAvatarView *account = accountView(window);
    QVERIFY(account);
    QVERIFY(!account->accountMenu()->isVisible());
    Screenshots::save(&window, u"account view"_qs, u"signed out"_qs);

    // Sign In in the toolbar raises the sheet.
    WidgetDriver::click(account->signInButton());
    QVERIFY(state.isShowingLogin());
    ProLoginView *sheet = window.contentView()->loginSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->width(), 450);
    QVERIFY(!sheet->errorLabel()->isVisible());
    QVERIFY(!sheet->signInButton()->isEnabled());
    // A screen reader names the fields, which show only a placeholder.
    QCOMPARE(Legibility::namelessControls(sheet), QStringList());
    QCOMPARE(QAccessible::queryAccessibleInterface(sheet->emailField())->text(QAccessible::Name),
             u"Email Address"_qs);
    QCOMPARE(QAccessible::queryAccessibleInterface(sheet->passwordField())->text(QAccessible::Name),
             u"Password"_qs);
    Screenshots::save(sheet, u"sign in sheet"_qs, u"empty"_qs);
    // Its grey subtitle reads as text in either appearance.
    for (const auto scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(sheet->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        Screenshots::save(sheet, u"sign in sheet"_qs,
                          scheme == Appearance::ColorScheme::light ? u"empty light"_qs : u"empty dark"_qs);
        const QStringList illegible = Legibility::illegibleTexts(sheet);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_qs)));
    }

    fillIn(sheet, u"ada@example.com"_qs, u"correct horse"_qs);
    QVERIFY(sheet->signInButton()->isEnabled());
    WidgetDriver::click(sheet->signInButton());
    // The password is gone from its field at once.
    QCOMPARE(sheet->passwordField()->text(), QString());
    QVERIFY(!sheet->signInButton()->isEnabled());

    QTRY_VERIFY(!window.contentView()->loginSheet());
    QVERIFY(!state.isShowingLogin());
    QTRY_VERIFY(account->accountMenu()->isVisible());
    QVERIFY(!account->signInButton()->isVisible());
    QCOMPARE(account->nameLabel()->text(), u"Ada Lovelace"_qs);
    QVERIFY(account->nameLabel()->isVisible());
    QTRY_COMPARE(account->creditLabel()->text(), u"40 AI Credits"_qs);
    // Both texts are shown whole in the toolbar.
    for (const QLabel *text : {account->nameLabel(), account->creditLabel()})
        QTRY_VERIFY(text->width() >= text->sizeHint().width());
    QCOMPARE(account->accountLabel()->toolTip(), u"View Account & Add Credits"_qs);
    Screenshots::save(&window, u"account view"_qs, u"signed in"_qs);
    // The new session asked for its balance and synchronised the account.
    QTRY_COMPARE(peer.requests().size(), 3);
    QTRY_COMPARE(fixture.stateLines().filter(u"CloudSync: Sync successful"_qs).size(), 1);

    // The account details: the e-mail, and the top-up page in the browser, with the details still open.
    WidgetDriver::click(account->accountLabel());
    QTRY_VERIFY(account->isShowingPopover());
    QVERIFY(WidgetDriver::button(account->accountDetailsPopover(), u"Add AI Credits"_qs));
    QStringList popoverTexts;
    for (const QLabel *label : account->accountDetailsPopover()->findChildren<QLabel *>())
        popoverTexts << label->text();
    QCOMPARE(popoverTexts, (QStringList{u"Account Details"_qs, u"ada@example.com"_qs}));
    Screenshots::save(account->accountDetailsPopover(), u"account view"_qs, u"details"_qs);
    WidgetDriver::click(WidgetDriver::button(account->accountDetailsPopover(), u"Add AI Credits"_qs));
    QCOMPARE(browser.opened, QList<QUrl>{WebPages::topUp()});
    QCOMPARE(WebPages::topUp().path(), u"/topup"_qs);
    QVERIFY(account->isShowingPopover());
    WidgetDriver::click(account->accountLabel());
    QTRY_VERIFY(!account->isShowingPopover());

    // Sign Out brings Sign In back and forgets the token.
    WidgetDriver::click(WidgetDriver::button(account, u"Sign Out"_qs));
    QVERIFY(!state.isMember());
    QCOMPARE(state.proxyToken(), std::nullopt);
    QCOMPARE(KeychainManager::shared().load(u"proxyToken"_qs), std::nullopt);
    QVERIFY(!account->accountMenu()->isVisible());
    QVERIFY(account->signInButton()->isVisible());
}

void TestAccountViews::refusalShowsTheBackEndsWords()
{
    FakeHttpPeer peer;
    FakeBackend::serveAccount(peer, Response::json(401, R"({"error": "Invalid email or password"})"));
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    MainWindow window(state);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    state.setIsShowingLogin(true);
    ProLoginView *sheet = window.contentView()->loginSheet();
    QVERIFY(sheet);

    fillIn(sheet, u"ada@example.com"_qs, u"wrong"_qs);
    WidgetDriver::click(sheet->signInButton());
    QTRY_VERIFY(sheet->errorLabel()->isVisible());
    QCOMPARE(sheet->errorLabel()->text(), u"Invalid email or password"_qs);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->emailField()->text(), u"ada@example.com"_qs);
    QCOMPARE(sheet->passwordField()->text(), QString());
    // The password has to be typed again.
    QVERIFY(!sheet->signInButton()->isEnabled());
    QVERIFY(!state.isMember());
    QVERIFY(accountView(window)->signInButton()->isVisible());
    QCOMPARE(peer.requests().size(), 1);
    Screenshots::save(sheet, u"sign in sheet"_qs, u"refused"_qs);
    // The refusal is red, and readable as text on the sheet in either appearance.
    for (const auto scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        const QPalette colours = sheet->errorLabel()->palette();
        const double contrast =
            Contrast::ratio(colours.color(QPalette::WindowText), sheet->palette().color(QPalette::Window));
        QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(QString::number(contrast)));
        QVERIFY(colours.color(QPalette::WindowText).redF() > colours.color(QPalette::WindowText).greenF());
        Screenshots::save(sheet, u"sign in sheet"_qs,
                          scheme == Appearance::ColorScheme::light ? u"refused light"_qs : u"refused dark"_qs);
    }

    // A new attempt hides the last refusal while it is in flight. Its password is set as a screen reader sets
    // it, typing nothing, and is sent all the same.
    QVERIFY(WidgetDriver::setAccessibleText(sheet->passwordField(), u"still wrong"_qs));
    QVERIFY(sheet->signInButton()->isEnabled());
    WidgetDriver::click(sheet->signInButton());
    QVERIFY(!sheet->errorLabel()->isVisible());
    QTRY_VERIFY(sheet->errorLabel()->isVisible());
    QCOMPARE(peer.requests().size(), 2);
    QVERIFY2(peer.requests().last().body.contains("still wrong"), peer.requests().last().body.constData());
}

void TestAccountViews::sheetLinksAndDismiss()
{
    FakeHttpPeer peer;
    FakeBackend::serveAccount(peer, Response::json(500, "{}"));
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    BrowserStandIn browser;
    BasicContentView content(state);
    content.show();
    state.setIsShowingLogin(true);
    ProLoginView *sheet = content.loginSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());

    // Return in a field ends the edit and sends nothing.
    fillIn(sheet, u"ada@example.com"_qs, u"secret"_qs);
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(sheet->isVisible());
    QVERIFY(peer.requests().isEmpty());
    QVERIFY(!sheet->form().isLoading());

    WidgetDriver::click(WidgetDriver::button(sheet, u"Get 100 Free Credits"_qs));
    QCOMPARE(browser.opened, QList<QUrl>{WebPages::pricing()});
    QCOMPARE(WebPages::pricing().fragment(), u"pricing"_qs);

    WidgetDriver::click(WidgetDriver::button(sheet, u"Dismiss"_qs));
    QVERIFY(!state.isShowingLogin());
    QTRY_VERIFY(!content.loginSheet());
    QVERIFY(peer.requests().isEmpty());
}

void TestAccountViews::accountViewFollowsTheState()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    UserAvatarView account(state);
    account.show();
    QVERIFY(QTest::qWaitForWindowExposed(&account));

    // Anybody but a member sees Sign In alone, whatever the balance.
    state.setAiBalance(75);
    QVERIFY(account.signInButton()->isVisible());
    QVERIFY(!account.creditLabel()->isVisible());

    // A member without a name sees the credits alone; the count follows the balance, 0 included.
    state.setIsMember(true);
    state.setAiBalance(0);
    QVERIFY(account.accountMenu()->isVisible());
    QVERIFY(!account.signInButton()->isVisible());
    QVERIFY(!account.nameLabel()->isVisible());
    QCOMPARE(account.creditLabel()->text(), u"0 AI Credits"_qs);
    state.setAiBalance(1250);
    QCOMPARE(account.creditLabel()->text(), u"1250 AI Credits"_qs);
    state.setUserName(u"Grace"_qs);
    QVERIFY(account.nameLabel()->isVisible());
    QCOMPARE(account.nameLabel()->text(), u"Grace"_qs);

    // Leaving membership closes the details.
    WidgetDriver::click(account.accountLabel());
    QTRY_VERIFY(account.isShowingPopover());
    state.setIsMember(false);
    QVERIFY(!account.isShowingPopover());
    QVERIFY(account.signInButton()->isVisible());

    WidgetDriver::click(account.signInButton());
    QVERIFY(state.isShowingLogin());
}

QTEST_MAIN(TestAccountViews)
#include "tst_accountviews.moc"
