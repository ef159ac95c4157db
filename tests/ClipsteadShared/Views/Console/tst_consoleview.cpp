// The console panel: its rows stay the log's lines through appends and cuts, its title shows notices for a
// while, it starts minimised, and expanded it follows new lines and copies the ones the user selects.

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/Views/Console/ConsoleLogModel.h"
#include "ClipsteadShared/Views/Console/ConsoleTitle.h"
#include "ClipsteadShared/Views/Console/ConsoleView.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QStringList rows(const QAbstractItemModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data().toString();
    return texts;
}

QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines as varied as the log's: short and long ones, several lines in one message, and characters that
// take two code units.
QString message(int number)
{
    switch (number % 5) {
    case 0:
        return QStringLiteral("⚡ FINAL COMMAND: ffmpeg -i \"/videos/clip %1.mp4\" -vf scale=-2:720 out.mp4").arg(number);
    case 1:
        return QStringLiteral("line %1").arg(number);
    case 2:
        return QStringLiteral("first of two %1\nsecond of two").arg(number);
    case 3:
        return QString(number % 400, u'x');
    default:
        return QStringLiteral("🎬 clip %1 ✅").arg(number);
    }
}

// The log applies its lines on the next turn of the event loop, and the rows follow them on the turn after.
void applyLoggedLines()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}

class TestConsoleView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_qs); }

    void rowsStayTheLogsLines();
    void selectionSurvivesNewLinesAndCuts();
    void titleOfAnItem();
    void noticesLastTheirWholeDelay();
    void titleFollowsOnlyChanges();
    void startsMinimisedAndFollowsNewLinesWhenExpanded();
    void copiesTheSelectedLines();
};

void TestConsoleView::rowsStayTheLogsLines()
{
    ConsoleLogger logger([](const QByteArray &) {});
    ConsoleLogModel model(logger);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(rows(model), QStringList{u"Logger Initialized"_qs});

    for (int number = 0; number < 300; ++number) {
        logger.log(message(number), number % 7 == 0 ? LogLevel::Error : LogLevel::Info);
        applyLoggedLines();
        QCOMPARE(rows(model), linesOf(logger.logMessages()));
    }
    // The log was cut many times, mostly inside a line, and never needed a reset to follow.
    QVERIFY(!logger.logMessages().startsWith(u"Logger Initialized"_qs));
    QCOMPARE(resets.size(), 0);

    // A burst of lines, as a child's output brings, is followed in one change.
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
    for (int number = 0; number < 100; ++number)
        logger.info(message(number));
    applyLoggedLines();
    QCOMPARE(insertions.size(), 1);
    QCOMPARE(rows(model), linesOf(logger.logMessages()));

    // One message longer than the whole log leaves only its end.
    logger.info(QString(6000, u'y'));
    applyLoggedLines();
    QCOMPARE(rows(model), linesOf(logger.logMessages()));
    QCOMPARE(model.rowCount(), 1);

    logger.clear();
    applyLoggedLines();
    QCOMPARE(model.rowCount(), 0);
    logger.info(u"after clearing"_qs);
    applyLoggedLines();
    QCOMPARE(rows(model).size(), 1);
    QVERIFY(rows(model).first().endsWith(u"[INFO] after clearing"_qs));
}

void TestConsoleView::selectionSurvivesNewLinesAndCuts()
{
    ConsoleLogger logger([](const QByteArray &) {});
    for (int number = 0; number < 10; ++number)
        logger.info(QStringLiteral("line %1").arg(number));
    applyLoggedLines();
    ConsoleLogModel model(logger);
    QItemSelectionModel selection(&model);
    selection.select(model.index(model.rowCount() - 1, 0), QItemSelectionModel::Select);
    const QString chosen = model.index(model.rowCount() - 1, 0).data().toString();

    // New lines push the start of the log out, row by row, while the chosen one stays chosen.
    for (int number = 10; number < 60; ++number) {
        logger.info(QStringLiteral("line %1").arg(number));
        applyLoggedLines();
    }
    const QModelIndexList selected = selection.selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data().toString(), chosen);
}

void TestConsoleView::titleOfAnItem()
{
    const auto project = std::make_shared<Project>(u"Film"_qs, QUuid::createUuid());
    const auto job = std::make_shared<Job>(u"Main Video Job"_qs, QUuid::createUuid());
    const auto task = std::make_shared<JobTask>(u"Transcribe"_qs, QUuid::createUuid());
    QCOMPARE(ConsoleTitle::title(project.get()), u"Project: Film"_qs);
    QCOMPARE(ConsoleTitle::title(job.get()), u"Job: Main Video Job"_qs);
    QCOMPARE(ConsoleTitle::title(task.get()), u"Task: Transcribe"_qs);
    QCOMPARE(ConsoleTitle::title(nullptr), u"Output"_qs);
}

void TestConsoleView::noticesLastTheirWholeDelay()
{
    ConsoleLogger logger([](const QByteArray &) {});
    ConsoleView view(logger, 300ms);
    const auto first = std::make_shared<Job>(u"First"_qs, QUuid::createUuid());
    const auto second = std::make_shared<Project>(u"Second"_qs, QUuid::createUuid());
    QCOMPARE(view.title(), u"Output"_qs);

    view.setSelectedPrimitive(first);
    QCOMPARE(view.title(), u"Job: First"_qs);
    QTest::qWait(150);
    view.setSelectedPrimitive(second);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    QCOMPARE(view.title(), u"Project: Second"_qs);
    // The first notice's time runs out in between; only the newest notice's own time ends it.
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"Output"_qs, 5000);
    QVERIFY2(sinceSecond.elapsed() >= 300, qPrintable(QString::number(sinceSecond.elapsed())));

    // Clearing the selection shows "Output" at once.
    view.setSelectedPrimitive(first);
    QCOMPARE(view.title(), u"Job: First"_qs);
    view.setSelectedPrimitive(nullptr);
    QCOMPARE(view.title(), u"Output"_qs);
}

void TestConsoleView::titleFollowsOnlyChanges()
{
    ConsoleLogger logger([](const QByteArray &) {});
    ConsoleView view(logger, 100ms);
    const auto job = std::make_shared<Job>(u"Job A"_qs, QUuid::createUuid());
    view.setSelectedPrimitive(job);
    QTRY_COMPARE(view.title(), u"Output"_qs);
    // The same item again, or a new name for it, is no change of the selection.
    view.setSelectedPrimitive(job);
    job->setName(u"Job B"_qs);
    QCOMPARE(view.title(), u"Output"_qs);

    logger.error(u"Upload failed"_qs);
    QTRY_COMPARE(view.title(), u"❌ Upload failed"_qs);
    QTRY_COMPARE(view.title(), u"Output"_qs);
    // The same error again is no new latest error.
    logger.error(u"Upload failed"_qs);
    logger.info(u"something else"_qs);
    applyLoggedLines();
    QCOMPARE(view.title(), u"Output"_qs);

    logger.setSelectionMessage(u"Cuts the start and end of a clip."_qs);
    QTRY_COMPARE(view.title(), u"Cuts the start and end of a clip."_qs);
}

void TestConsoleView::startsMinimisedAndFollowsNewLinesWhenExpanded()
{
    ConsoleLogger logger([](const QByteArray &) {});
    ConsoleView view(logger);
    view.resize(700, ConsoleView::collapsedHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.isMinimized());
    QCOMPARE(view.height(), ConsoleView::collapsedHeight);
    QVERIFY(!view.logView()->isVisible());
    Screenshots::save(&view, u"console view"_qs, u"minimised"_qs);

    for (int number = 0; number < 20; ++number)
        logger.info(message(number));
    applyLoggedLines();
    view.findChild<QToolButton *>()->click();
    QVERIFY(!view.isMinimized());
    QTRY_COMPARE(view.height(), ConsoleView::expandedHeight);
    QVERIFY(view.logView()->isVisible());
    QCOMPARE(rows(*view.logView()->model()), linesOf(logger.logMessages()));

    // 5,000 lines go by; the panel keeps the log's end in view.
    for (int number = 0; number < 5000; ++number)
        logger.info(message(number));
    QScrollBar *scroll = view.logView()->verticalScrollBar();
    QTRY_VERIFY(rows(*view.logView()->model()).last().endsWith(message(4999)));
    QTRY_VERIFY(scroll->maximum() > 0 && scroll->value() == scroll->maximum());
    QCOMPARE(rows(*view.logView()->model()), linesOf(logger.logMessages()));
    logger.error(u"Native action failed: the file is gone"_qs);
    Screenshots::save(&view, u"console view"_qs, u"expanded"_qs);
    QTRY_VERIFY(scroll->value() == scroll->maximum());

    view.findChild<QToolButton *>()->click();
    QVERIFY(view.isMinimized());
    QCOMPARE(view.height(), ConsoleView::collapsedHeight);
}

void TestConsoleView::copiesTheSelectedLines()
{
    ConsoleLogger logger([](const QByteArray &) {});
    ConsoleView view(logger);
    view.setMinimized(false);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    logger.info(u"one"_qs);
    logger.info(u"two"_qs);
    logger.info(u"three"_qs);
    QTRY_COMPARE(view.logView()->model()->rowCount(), 4);
    QItemSelectionModel *selection = view.logView()->selectionModel();
    const QAbstractItemModel *model = view.logView()->model();
    selection->select(model->index(3, 0), QItemSelectionModel::Select);
    selection->select(model->index(1, 0), QItemSelectionModel::Select);

    QAction *copy = view.logView()->actions().value(0);
    QVERIFY(copy);
    QCOMPARE(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(copied.size(), 2);
    QVERIFY(copied[0].endsWith(u"[INFO] one"_qs));
    QVERIFY(copied[1].endsWith(u"[INFO] three"_qs));
}

QTEST_MAIN(TestConsoleView)
#include "tst_consoleview.moc"
