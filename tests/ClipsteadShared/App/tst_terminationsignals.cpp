#include "ClipsteadShared/App/TerminationSignals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <signal.h>

namespace {

// Refuses the application's first quit, as a window that keeps its close does.
class FirstQuitRefusal : public QObject
{
    Q_OBJECT

public:
    int refusals = 0;

signals:
    void refused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || refusals > 0)
            return false;
        ++refusals;
        emit refused();
        return true;
    }
};

}

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void refusedQuitLeavesLaterSignalsHeard();
};

// A signal asks for a quit that is refused: the application runs on, and the next signal asks again and quits.
void TestTerminationSignals::refusedQuitLeavesLaterSignalsHeard()
{
    const TerminationSignals terminationSignals;
    FirstQuitRefusal refusal;
    QCoreApplication::instance()->installEventFilter(&refusal);
    QSignalSpy quits(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    connect(&refusal, &FirstQuitRefusal::refused, this, [] { QTimer::singleShot(0, [] { ::raise(SIGINT); }); });
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // Only for a signal that goes unheard: the test ends instead of waiting for ever.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });

    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(refusal.refusals, 1);
    QCOMPARE(quits.size(), 1);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
