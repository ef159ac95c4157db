// The About window's content: the logo at the top, the version of this build, the link to the maker's site and
// the copyright line, in a window of the content's fixed size.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadShared/Views/Branding/AboutView.h"
#include "ClipsteadShared/Views/Branding/ClipsteadLogo.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "support/AppStateFixture.h"
#include "support/Screenshots.h"

#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

// Stands in for the browser: keeps the pages it is asked to open.
class PageRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &page) { opened << page; }
};

class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void aboutWindowShowsTheLogoVersionAndSite();
};

void TestAboutWindow::aboutWindowShowsTheLogoVersionAndSite()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    QWidget *window = windows.openAbout();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *about = window->findChild<AboutView *>();
    QVERIFY(about);
    QCOMPARE(window->size(), QSize(300, 280));
    QCOMPARE(about->geometry(), QRect(0, 0, 300, 280));

    QCOMPARE(about->versionLabel()->text(), u"Version "_s + QString::fromLatin1(BuildInfo::version));
    QCOMPARE(QString::fromLatin1(BuildInfo::version), u"1.0.0"_s);
    QCOMPARE(about->versionLabel()->toolTip(), u"Build "_s + QString::fromLatin1(BuildInfo::buildNumber));
    // The content sits at the top, below 30 points of margin.
    auto *logo = about->findChild<ClipsteadLogo *>();
    QVERIFY(logo);
    QCOMPARE(logo->y(), 30);
    QCOMPARE(logo->size(), 70.0);
    // What is left below the copyright line stays empty.
    QVERIFY(about->findChildren<QLabel *>().last()->geometry().bottom() < about->height() - 30);

    PageRecorder browser;
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_s); });
    QLabel *link = about->linkLabel();
    QVERIFY(link->text().contains(WebPages::home().host()));
    emit link->linkActivated(WebPages::home().toString());
    QCOMPARE(browser.opened, QList<QUrl>{WebPages::home()});

    Screenshots::save(window, u"about window"_s, u"light"_s);
}

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
