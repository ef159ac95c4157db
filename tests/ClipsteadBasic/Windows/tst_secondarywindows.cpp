// The windows beside the main windows (settings, About, the trimmer): each opens centred over a main window and
// wholly inside the screen's available area, shrunk to fit a small screen, and each answers the shortcuts of
// the main window's menu.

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

// Maps the row's window name to an opener: "settings" and "about" go to their own openers, and any
// other name opens a trimmer for a newly made id, so no two trimmer calls ask for the same id.
QWidget *open(AppWindows &windows, const QString &window)
{
    if (window == u"settings")
        return windows.openSettings();
    if (window == u"about")
        return windows.openAbout();
    return windows.openTrimmer(QUuid::createUuid());
}

// Works out each side of the frame as the gap between the frame geometry and the client geometry.
// For example, a frame rect at (169, 90) around a client rect at (170, 118) gives left 1 and top
// 28.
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
    // Test mode points the standard locations at test folders, so the windows' settings never
    // touch the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void placement_data();
    void placement();
    void windowsOpenWherePlacementSays_data();
    void windowsOpenWherePlacementSays();
    void menuShortcutsWorkFromEveryWindow_data();
    void menuShortcutsWorkFromEveryWindow();
    void quitWorksFromEveryWindow_data();
    void quitWorksFromEveryWindow();
};

void TestSecondaryWindows::placement_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("anchor"); // a main window's frame; none when invalid
    QTest::addColumn<QRect>("available");
    // The expected client geometry, not the frame. The frame adds `frame`, so a 760×620 window
    // takes 762×649 on screen.
    QTest::addColumn<QRect>("placed");

    const QSize settings(760, 620);
    const QSize settingsMinimum(500, 400);
    const QSize trimmer(900, 760);
    const QSize trimmerMinimum(800, 600);
    const QSize about(300, 280);
    // A main window of 1100×720 with its frame.
    const QSize mainFrame(1102, 749);

    // Centred over the anchor: the anchor's centre (169+551, 90+374.5) = (720, 464.5), less half
    // the 762×649 frame, puts the frame at (339, 140) and the client at (340, 168).
    QTest::newRow("settings over the main window") << settings << settingsMinimum << QRect(QPoint(169, 90), mainFrame)
                                                   << laptop << QRect(340, 168, 760, 620);
    // Centring would put the frame at (1000, 480). It is pulled back so its 902×789 frame ends at
    // the screen's right edge and at y 900, which puts the frame at (538, 111) and the client at
    // (539, 139).
    QTest::newRow("trimmer over a main window hanging off the bottom right")
        << trimmer << trimmerMinimum << QRect(QPoint(900, 500), mainFrame) << laptop << QRect(539, 139, 900, 760);
    // Centring gives a frame at (-230, -50). It is clamped to the available area's corner (0, 28),
    // so the client sits at (1, 56).
    QTest::newRow("settings over a main window hanging off the top left")
        << settings << settingsMinimum << QRect(QPoint(-400, -100), mainFrame) << laptop << QRect(1, 56, 760, 620);
    // With no anchor, the frame is centred in the available area: (1440−302)/2 = 569 and 28 +
    // (872−309)/2, rounded down to 309, which puts the client at (570, 337).
    QTest::newRow("About without a main window, centred on the screen")
        << about << about << QRect() << laptop << QRect(570, 337, 300, 280);
    QTest::newRow("settings on a second screen") << settings << settingsMinimum << QRect(QPoint(1800, 200), mainFrame)
                                                 << QRect(1440, 0, 1920, 1080) << QRect(1971, 278, 760, 620);
    // A 649-pixel frame does not fit 600 pixels, so the client height shrinks to 600 − 29 = 571
    // and the frame starts at the top.
    QTest::newRow("settings shrunk to a small screen")
        << settings << settingsMinimum << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600) << QRect(132, 28, 760, 571);
    // The minimum height of 600 outranks the screen: the frame (629 high) starts at y 0 so the
    // title bar stays visible, and the bottom runs past the screen.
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

    // An invalid rect in the table means no main window, passed on as nullopt.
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

    QWidget *opened = open(windows, window);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    const QSize minimum = opened->minimumSize();
    // The expected rect comes from the same placement function, fed the opened window's real
    // minimum size and the main window's real frame and screen.
    const QRect expected = WindowPlacement::placement(size, minimum, frameOf(main), main->frameGeometry(),
                                                      main->screen()->availableGeometry());
    QCOMPARE(opened->geometry(), expected);
    // Brought forward again, the window stays where the user may have moved it.
    opened->move(opened->pos() + QPoint(5, 5));
    const QRect moved = opened->geometry();
    // Only settings and About are asked for again, since open() gives each trimmer request a new
    // id.
    if (window != u"trimmer")
        QCOMPARE(open(windows, window), opened);
    QCOMPARE(opened->geometry(), moved);
}

void TestSecondaryWindows::menuShortcutsWorkFromEveryWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("settings") << u"settings"_qs;
    QTest::newRow("About") << u"about"_qs;
    QTest::newRow("trimmer") << u"trimmer"_qs;
}

void TestSecondaryWindows::menuShortcutsWorkFromEveryWindow()
{
    QFETCH(QString, window);

    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    windows.openMainWindow();
    // Activation is asynchronous, so each shortcut waits until the target really holds focus.
    const auto focus = [](QWidget *target) {
        target->activateWindow();
        return QTest::qWaitForWindowActive(target);
    };
    QWidget *opened = open(windows, window);
    QVERIFY(focus(opened));

    // Ctrl+N must reach the main window's menu from the secondary window and open a second main
    // window.
    QTest::keyClick(opened, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(windows.mainWindows().size(), 2);

    // Counts only visible top-level windows titled "Settings", so a hidden one does not count.
    const auto settingsWindows = [] {
        const QWidgetList shown = QApplication::topLevelWidgets();
        return std::count_if(shown.cbegin(), shown.cend(), [](const QWidget *top) {
            return top->isVisible() && top->windowTitle() == u"Settings";
        });
    };
    QCOMPARE(settingsWindows(), window == u"settings" ? 1 : 0);
    QVERIFY(focus(opened));
    // Ctrl+Comma shows settings. When the settings window was already open, the count stays at 1,
    // so the same window is brought forward.
    QTest::keyClick(opened, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(settingsWindows(), 1);

    // The QPointer clears itself when the widget is destroyed, so the check below needs Ctrl+W to
    // delete the window, not just hide it.
    QPointer<QWidget> closing = opened;
    QVERIFY(focus(opened));
    QTest::keyClick(opened, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!closing);
}

void TestSecondaryWindows::quitWorksFromEveryWindow_data()
{
    // Uses the same three rows as the shortcut test.
    menuShortcutsWorkFromEveryWindow_data();
}

void TestSecondaryWindows::quitWorksFromEveryWindow()
{
    QFETCH(QString, window);

    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    windows.openMainWindow();
    QWidget *opened = open(windows, window);
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));

    // The application's own event loop runs, as it does for the user, and the key ends it; a key that does
    // nothing leaves it to the time limit.
    QTimer::singleShot(0, opened, [opened] { QTest::keyClick(opened, Qt::Key_Q, Qt::ControlModifier); });
    QTimer limit;
    limit.setSingleShot(true);
    // The limit ends the loop with 1, so a Ctrl+Q that does nothing fails the comparison instead
    // of hanging the test.
    connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    limit.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(TestSecondaryWindows)
#include "tst_secondarywindows.moc"
