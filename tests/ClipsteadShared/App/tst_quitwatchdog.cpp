// A quit, however it is asked for, ends the process within its bound whatever the main thread waits for: the test
// starts itself again as an application with the watchdog and the termination signals in place, whose main thread
// is then held in a real blocking call (a read of a pipe nobody writes) where it would otherwise stay for ever. It
// ends with a failure status once the bound has passed, its last line saying so; a quit that finishes within the
// bound, and one that a window refuses, end nothing.

#include "ClipsteadShared/App/QuitWatchdog.h"
#include "ClipsteadShared/App/TerminationSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Short, so the test is quick; the application's own is the sum of its quit's waits.
constexpr std::chrono::milliseconds quitBound{1500};
// Beyond the bound, what a loaded machine under the sanitizers may take to end a process.
constexpr std::chrono::milliseconds endingAllowance{10000};
// Names the application the test plays, in the environment of the program started again.
constexpr char scenarioVariable[] = "CLIPSTEAD_TEST_QUIT_SCENARIO";

// Tells the test what the application is about to do, or is doing now.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Holds the main thread in the kernel until the test closes the application's standard input, which it never
// does.
void holdMainThread()
{
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A window whose close runs `closing`, and is refused while that returns false.
class ClosingWindow : public QWidget
{
public:
    explicit ClosingWindow(std::function<bool()> closing)
        : m_closing(std::move(closing))
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_closing())
            event->ignore();
    }

private:
    std::function<bool()> m_closing;
};

// The application the test plays, as `scenario` has it; its exit status.
int playApplication(const QString &scenario)
{
    QuitWatchdog watchdog(quitBound);
    const TerminationSignals terminationSignals(&watchdog);
    const auto quit = [] {
        say("quitting");
        QCoreApplication::quit();
    };
    std::unique_ptr<ClosingWindow> window;
    if (scenario == u"held before a signal") {
        QTimer::singleShot(0, [] {
            say("ready");
            holdMainThread();
        });
    } else if (scenario == u"quit held by its save") {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, holdMainThread);
        QTimer::singleShot(0, quit);
    } else if (scenario == u"quit held by a window's close") {
        window = std::make_unique<ClosingWindow>([] {
            holdMainThread();
            return true;
        });
        QTimer::singleShot(0, quit);
    } else if (scenario == u"quit finished within its bound") {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { QThread::msleep(quitBound.count() / 2); });
        QTimer::singleShot(0, quit);
    } else if (scenario == u"quit refused, then asked again") {
        // Refuses the first close, and asks for the quit again once twice the bound has passed.
        window = std::make_unique<ClosingWindow>([refused = false, quit]() mutable {
            if (std::exchange(refused, true))
                return true;
            QTimer::singleShot(2 * quitBound, quit);
            return false;
        });
        QTimer::singleShot(0, [] { say("ready"); });
    } else {
        return 2;
    }
    if (window)
        window->show();
    return QCoreApplication::exec();
}

}

class QuitWatchdogTest : public QObject
{
    Q_OBJECT

private slots:
    void endsAQuitHeldBeyondItsBound_data();
    void endsAQuitHeldBeyondItsBound();
};

void QuitWatchdogTest::endsAQuitHeldBeyondItsBound_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("signal"); // sent once the application says it is ready; none when it quits by itself
    QTest::addColumn<bool>("endsUnfinished");

    QTest::newRow("SIGTERM") << u"held before a signal"_s << SIGTERM << true;
    QTest::newRow("SIGINT") << u"held before a signal"_s << SIGINT << true;
    QTest::newRow("SIGHUP") << u"held before a signal"_s << SIGHUP << true;
    QTest::newRow("Quit held by its save") << u"quit held by its save"_s << 0 << true;
    QTest::newRow("Quit held by a window's close") << u"quit held by a window's close"_s << 0 << true;
    QTest::newRow("Quit finished within its bound") << u"quit finished within its bound"_s << 0 << false;
    QTest::newRow("SIGTERM whose quit a window refuses") << u"quit refused, then asked again"_s << SIGTERM << false;
}

void QuitWatchdogTest::endsAQuitHeldBeyondItsBound()
{
    QFETCH(QString, scenario);
    QFETCH(int, signal);
    QFETCH(bool, endsUnfinished);

    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(scenarioVariable), scenario);
    application.setProcessEnvironment(environment);
    application.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(application.waitForStarted());
    const QByteArray cue = signal ? "ready\n" : "quitting\n";
    QTRY_VERIFY_WITH_TIMEOUT(application.peek(1 << 16).contains(cue) || application.state() == QProcess::NotRunning,
                             60000);
    QElapsedTimer asked;
    asked.start();
    if (signal)
        ::kill(pid_t(application.processId()), signal);

    const bool ended = application.waitForFinished(int((quitBound + endingAllowance).count()));
    const qint64 took = asked.elapsed();
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    const QString printed = QString::fromUtf8(application.readAllStandardOutput());
    QVERIFY2(ended, qPrintable(u"still running %1 ms after the quit was asked for; it printed:\n%2"_s.arg(took)
                                   .arg(printed)));
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    const QStringList lines = printed.split(u'\n', Qt::SkipEmptyParts);
    const QString endingLine = QuitWatchdog::endingLine(quitBound);
    QCOMPARE(endingLine,
             u"❌ Quit not finished within 1.5 seconds: Clipstead ended without finishing its quit and its save"_s);
    if (endsUnfinished) {
        QCOMPARE(application.exitCode(), 1);
        QVERIFY2(!lines.isEmpty() && lines.last().endsWith(u" [ERROR] "_s + endingLine), qPrintable(printed));
        // Not before the bound: counted from the signal, or from the quit just after the application said so.
        if (signal)
            QVERIFY2(took >= quitBound.count(), qPrintable(QString::number(took)));
    } else {
        QCOMPARE(application.exitCode(), 0);
        QVERIFY2(!printed.contains(endingLine), qPrintable(printed));
    }
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (const QString scenario = qEnvironmentVariable(scenarioVariable); !scenario.isEmpty())
        return playApplication(scenario);
    QuitWatchdogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitwatchdog.moc"
