#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "support/AppStateFixture.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Leaving the application while a task runs, as a user does: through the main window's Quit.
class TestQuitting : public QObject
{
    Q_OBJECT

private slots:
    void quitEndsTheRunningTasksChildren();
};

void TestQuitting::quitEndsTheRunningTasksChildren()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    MainWindow *window = windows.openMainWindow();
    QAction *quit = nullptr;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Quit"))
            quit = action;
    }
    QVERIFY(quit);

    // A transcode that heeds no request to terminate, with a worker of its own in its group.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto task = ProjectTrees::task(QStringLiteral("Transcode"));
    BatchQueueManager::shared().enqueue(QueuedCommand::resolved(
        task, fixture.logger(), std::nullopt, folder.path(),
        [] { return QStringLiteral("echo $$ > pid; trap '' TERM; sleep 30 & wait"); }, {}));
    const auto recordedGroup = [&folder]() -> qint64 {
        QFile file(folder.filePath(QStringLiteral("pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    qint64 group = 0;
    QTRY_VERIFY((group = recordedGroup()) > 0);
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));
    QCOMPARE(task->status(), JobTaskStatus::Processing);

    QTimer::singleShot(0, quit, &QAction::trigger);
    QCOMPARE(QApplication::exec(), 0);

    // Stopped as the stop control stops it, and nothing of it left once the event loop has returned.
    QCOMPARE(ProcessGroups::members(group), QList<qint64>());
    QCOMPARE(task->status(), JobTaskStatus::Pending);
    QVERIFY(!BatchQueueManager::shared().currentCommand());
    QTRY_VERIFY(fixture.logged().contains(QStringLiteral("[INFO] Queued command was cancelled.")));
}

QTEST_MAIN(TestQuitting)
#include "tst_quitting.moc"
