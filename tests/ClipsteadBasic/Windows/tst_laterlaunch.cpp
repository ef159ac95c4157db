// A later launch of the application over the same data: the running copy brings a main window forward, and the
// later copy ends. The executable itself is started over the test's own home.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadShared/App/RunningInstance.h"
#include "support/AppStateFixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int startLimitMs = 60000;

// Somebody listens on the socket of the data folder.
bool isHeld(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}

}

class TestLaterLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void bringsTheLastMainWindowForwardOrOpensOne();
    void executableHandsOverAndOutlivesACrashedCopy();

private:
    std::unique_ptr<QProcess> launch();
};

void TestLaterLaunch::bringsTheLastMainWindowForwardOrOpensOne()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());

    MainWindow *first = windows.bringMainWindowForward();
    QCOMPARE(windows.mainWindows(), QList<MainWindow *>{first});
    QVERIFY(QTest::qWaitForWindowExposed(first));

    MainWindow *last = windows.openMainWindow();
    last->showMinimized();
    QCOMPARE(windows.bringMainWindowForward(), last);
    QCOMPARE(windows.mainWindows().size(), 2);
    QVERIFY(last->isVisible());
    QVERIFY(!last->isMinimized());

    first->close();
    last->close();
    QTRY_VERIFY(windows.mainWindows().isEmpty());
    MainWindow *reopened = windows.bringMainWindowForward();
    QCOMPARE(windows.mainWindows(), QList<MainWindow *>{reopened});
    QVERIFY(reopened->isVisible());
}

std::unique_ptr<QProcess> TestLaterLaunch::launch()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No Secret Service answers: the application's look-ups at start fail at once.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic/clipstead"), {});
    return process;
}

// Over the test's home (its data folder and runtime folder are its own), a second launch ends at once with
// success while the first runs on. A first copy killed without a chance to clean up leaves its socket behind,
// and the next launch runs instead of knocking on it.
void TestLaterLaunch::executableHandsOverAndOutlivesACrashedCopy()
{
    const QString dataFolder = qEnvironmentVariable("XDG_DATA_HOME") + u"/ClipsteadBasic"_s;
    const std::unique_ptr<QProcess> first = launch();
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dataFolder) && isHeld(RunningInstance::socketPath(dataFolder)),
                             startLimitMs);
    const QString socket = RunningInstance::socketPath(dataFolder);

    const std::unique_ptr<QProcess> second = launch();
    QVERIFY(second->waitForFinished(startLimitMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    first->kill();
    QVERIFY(first->waitForFinished());
    QVERIFY(QFileInfo::exists(socket));
    QVERIFY(!isHeld(socket));

    const std::unique_ptr<QProcess> third = launch();
    QVERIFY(third->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isHeld(socket), startLimitMs);
    const std::unique_ptr<QProcess> fourth = launch();
    QVERIFY(fourth->waitForFinished(startLimitMs));
    QCOMPARE(fourth->exitCode(), 0);
    QCOMPARE(third->state(), QProcess::Running);

    third->kill();
    QVERIFY(third->waitForFinished());
}

QTEST_MAIN(TestLaterLaunch)
#include "tst_laterlaunch.moc"
