// The windows beside the main windows (settings, About, the trimmer): each opens centred over a main window and
// wholly inside the screen's available area, shrunk to fit a small screen.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadBasic/Windows/WindowPlacement.h"
#include "support/AppStateFixture.h"

#include <QScreen>
#include <QtTest>

namespace {

// A frame of the usual kind: a title bar and a thin border.
const QMargins frame(1, 28, 1, 1);
// A 1440×900 screen with a panel of 28 pixels at the top.
const QRect laptop(0, 28, 1440, 872);

QMargins frameOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

}

class TestSecondaryWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void placement_data();
    void placement();
    void windowsOpenWherePlacementSays_data();
    void windowsOpenWherePlacementSays();
};

void TestSecondaryWindows::placement_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("anchor"); // a main window's frame; none when invalid
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    const QSize settings(760, 620);
    const QSize settingsMinimum(500, 400);
    const QSize trimmer(900, 760);
    const QSize trimmerMinimum(800, 600);
    const QSize about(300, 280);
    // A main window of 1100×720 with its frame.
    const QSize mainFrame(1102, 749);

    QTest::newRow("settings over the main window") << settings << settingsMinimum << QRect(QPoint(169, 90), mainFrame)
                                                   << laptop << QRect(340, 168, 760, 620);
    QTest::newRow("trimmer over a main window hanging off the bottom right")
        << trimmer << trimmerMinimum << QRect(QPoint(900, 500), mainFrame) << laptop << QRect(539, 139, 900, 760);
    QTest::newRow("settings over a main window hanging off the top left")
        << settings << settingsMinimum << QRect(QPoint(-400, -100), mainFrame) << laptop << QRect(1, 56, 760, 620);
    QTest::newRow("About without a main window, centred on the screen")
        << about << about << QRect() << laptop << QRect(570, 337, 300, 280);
    QTest::newRow("settings on a second screen") << settings << settingsMinimum << QRect(QPoint(1800, 200), mainFrame)
                                                 << QRect(1440, 0, 1920, 1080) << QRect(1971, 278, 760, 620);
    QTest::newRow("settings shrunk to a small screen")
        << settings << settingsMinimum << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600) << QRect(132, 28, 760, 571);
    QTest::newRow("trimmer no smaller than its minimum, its title bar on the screen")
        << trimmer << trimmerMinimum << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600) << QRect(62, 28, 900, 600);
}

void TestSecondaryWindows::placement()
{
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QRect, anchor);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);

    QCOMPARE(WindowPlacement::placement(size, minimum, frame, anchor.isValid() ? std::optional(anchor) : std::nullopt,
                                        available),
             placed);
}

void TestSecondaryWindows::windowsOpenWherePlacementSays_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");

    QTest::newRow("settings") << u"settings"_qs << QSize(760, 620);
    QTest::newRow("About") << u"about"_qs << QSize(300, 280);
    QTest::newRow("trimmer") << u"trimmer"_qs << QSize(900, 760);
}

void TestSecondaryWindows::windowsOpenWherePlacementSays()
{
    QFETCH(QString, window);
    QFETCH(QSize, size);

    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    MainWindow *main = windows.openMainWindow();
    // Off the screen's centre, where a window placed by no one would not open.
    main->resize(500, 400);
    main->move(280, 180);
    QVERIFY(QTest::qWaitForWindowExposed(main));

    QWidget *opened = window == u"settings" ? windows.openSettings()
                      : window == u"about"  ? windows.openAbout()
                                            : windows.openTrimmer(QUuid::createUuid());
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    const QSize minimum = opened->minimumSize();
    const QRect expected = WindowPlacement::placement(size, minimum, frameOf(main), main->frameGeometry(),
                                                      main->screen()->availableGeometry());
    QCOMPARE(opened->geometry(), expected);
    // Brought forward again, the window stays where the user may have moved it.
    opened->move(opened->pos() + QPoint(5, 5));
    const QRect moved = opened->geometry();
    if (window == u"settings")
        windows.openSettings();
    else if (window == u"about")
        windows.openAbout();
    QCOMPARE(opened->geometry(), moved);
}

QTEST_MAIN(TestSecondaryWindows)
#include "tst_secondarywindows.moc"
