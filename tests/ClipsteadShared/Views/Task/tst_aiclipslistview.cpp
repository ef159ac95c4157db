// The AI clip list driven as a user drives it: the cards of the clip finder's answer (from a fake AI peer),
// the hint, following the task as its clips change, and "Create New" on clips whose titles and times an AI
// may have written to do harm.

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Task/AIClipCardDelegate.h"
#include "ClipsteadShared/Views/Task/AIClipListModel.h"
#include "ClipsteadShared/Views/Task/AIClipsListView.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray geminiAnswer(const QString &text)
{
    const QJsonObject part{{u"text"_s, text}};
    const QJsonObject content{{u"parts"_s, QJsonArray{part}}};
    const QJsonObject candidate{{u"content"_s, content}};
    return QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{candidate}}}).toJson();
}

QJsonObject clip(const QString &title, const QString &start, const QString &end, const QJsonValue &duration = 29.5,
                 const QString &type = u"Shorts"_s)
{
    return {{u"title"_s, title},     {u"description"_s, u"The moment the room laughs."_s},
            {u"startTime"_s, start}, {u"endTime"_s, end},
            {u"duration"_s, duration}, {u"type"_s, type},
            {u"confidence"_s, u"high"_s}};
}

// A project "Show" whose job "Launch Day" holds a finished transcription of "talk.mp4" and the "AI Clips"
// task; the clip finder reaches the AI through a fake proxy.
class ClipFinding
{
public:
    ClipFinding()
        : transcribe(ProjectTrees::task(u"Transcribe"_s, JobTaskStatus::Completed))
        , clips(TaskTemplate::named(u"AI Clips"_s)->makeTask())
        , job(ProjectTrees::job(u"Launch Day"_s, {transcribe}))
        , project(ProjectTrees::project(u"Show"_s, {job}))
    {
        clips->setParentJob(job);
        job->appendTask(clips);
        const QString transcript = fixture.folder() + u"/talk.srt"_s;
        QFile file(transcript);
        if (file.open(QIODevice::WriteOnly))
            file.write("1\n00:00:00,000 --> 00:00:02,000\nWelcome to the show\n");
        transcribe->setProperty(transcript, u"cs_transcript_srt"_s);
        transcribe->setProperty(fixture.folder() + u"/talk.mp4"_s, u"cs_shadow_file"_s);
        project->setProperty(u"https://video.example/watch?v=talk"_s, u"cs_uri"_s);
        fixture.appState().setRootItems({AnyHierarchyItem(project)});
        fixture.appState().saveProject(*project);
        GeminiAPI::shared().setProxyConfig(
            GeminiAPI::ProxyConfiguration{proxy.url(u"/api/gemini/proxy"_s), u"proxy-token"_s});
    }

    // Runs the clip finder with the AI answering `answer`, and stores its result as the queue does.
    void findClips(const QJsonArray &answer)
    {
        proxy.enqueue(FakeHttpPeer::Response::json(
            200, geminiAnswer(u"Here you go:\n```json\n"_s + QString::fromUtf8(QJsonDocument(answer).toJson())
                              + u"```"_s)));
        CancellationToken cancellation;
        const QString result = Coroutines::wait(TaskRunner::executeNativeAction(
            u"gemini_find_clips"_s, clips, fixture.appState(), TaskPaths::current(fixture.defaults()), cancellation));
        TaskRunner::foldResult(result, *clips);
    }

    // The projects made from clips: every project but "Show".
    QList<std::shared_ptr<Project>> madeProjects() const
    {
        QList<std::shared_ptr<Project>> made;
        for (const AnyHierarchyItem &item : fixture.appState().rootItems()) {
            if (const auto found = item.as<Project>(); found && found != project)
                made.append(found);
        }
        return made;
    }

    mutable AppStateFixture fixture;
    FakeHttpPeer proxy;
    std::shared_ptr<JobTask> transcribe;
    std::shared_ptr<JobTask> clips;
    std::shared_ptr<Job> job;
    std::shared_ptr<Project> project;
};

// Clicks "Create New" on the card in `row`, as a user does.
void clickCreateNew(AIClipsListView &view, int row)
{
    FullHeightListView *list = view.list();
    const QModelIndex index = view.model()->index(row, 0);
    const auto *delegate = qobject_cast<AIClipCardDelegate *>(list->itemDelegate());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      delegate->createButtonRect(list->visualRect(index), index).center());
}

QStringList storedCreatedMarks(const JobTask &task)
{
    QStringList marks;
    const QJsonArray clips = QJsonDocument::fromJson(task.property<QString>(u"cs_clips"_s)->toUtf8()).array();
    for (const QJsonValue &clip : clips) {
        marks.append(clip[u"title"_s].toString() + u": "_s
                     + (clip[u"isCreated"_s].isBool() ? (clip[u"isCreated"_s].toBool() ? u"created"_s : u"no"_s)
                                                      : u"absent"_s));
    }
    return marks;
}

}

class AIClipsListViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void showsTheHintOrTheCards_data();
    void showsTheHintOrTheCards();
    void followsTheTasksClips();
    void createNewFromAFakeAIAnswer();
    void createNewTwiceMakesTwoProjects();
    void aTaskInNoJobMakesNothing();
};

void AIClipsListViewTest::showsTheHintOrTheCards_data()
{
    QTest::addColumn<std::optional<QString>>("clipsText");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("logged");

    const QString two = QString::fromUtf8(QJsonDocument(QJsonArray{clip(u"Intro"_s, u"00:00:01.000"_s, u"00:00:30.000"_s),
                                                                    clip(u"Laugh"_s, u"00:01:00.000"_s, u"00:01:20.000"_s)})
                                              .toJson());
    QTest::newRow("absent") << std::optional<QString>() << 0 << false;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << 0 << false;
    QTest::newRow("blank") << std::optional<QString>(u" \n\t"_s) << 0 << false;
    QTest::newRow("brackets") << std::optional<QString>(u"[ \n ]"_s) << 0 << false;
    QTest::newRow("null") << std::optional<QString>(u"null"_s) << 0 << true;
    QTest::newRow("an object") << std::optional<QString>(uR"({"clips": []})"_s) << 0 << true;
    QTest::newRow("two clips") << std::optional<QString>(two) << 2 << false;
}

void AIClipsListViewTest::showsTheHintOrTheCards()
{
    QFETCH(std::optional<QString>, clipsText);
    QFETCH(int, cards);
    QFETCH(bool, logged);

    ClipFinding finding;
    finding.clips->setProperty(clipsText, u"cs_clips"_s);
    ConsoleLogger::shared().clear();
    AIClipsListView view(finding.clips, finding.fixture.appState(), finding.fixture.defaults());
    view.resize(520, 400);
    view.show();

    QCOMPARE(view.model()->rowCount(), cards);
    QCOMPARE(view.list()->isVisible(), cards > 0);
    QCOMPARE(WidgetDriver::button(&view, u"Create New"_s), nullptr);
    QList<QLabel *> shown;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->isVisible())
            shown.append(label);
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->text(), cards > 0 ? u"DISCOVERED CLIPS"_s : AIClipsListView::emptyText);
    // The list is as tall as its cards; the pane around it scrolls.
    if (cards > 0)
        QTRY_COMPARE(view.list()->height(), view.list()->sizeHint().height());
    QCoreApplication::processEvents();
    QCOMPARE(ConsoleLogger::shared().logMessages().contains(u"[ERROR] ❌ AI Clips Decoding Error (JSON: '"_s), logged);
}

void AIClipsListViewTest::followsTheTasksClips()
{
    ClipFinding finding;
    AIClipsListView view(finding.clips, finding.fixture.appState(), finding.fixture.defaults());
    view.resize(520, 400);
    view.show();
    QVERIFY(!view.list()->isVisible());

    finding.findClips({clip(u"Intro"_s, u"00:00:01.000"_s, u"00:00:30.000"_s)});
    QCOMPARE(view.model()->rowCount(), 1);
    QVERIFY(view.list()->isVisible());
    QCOMPARE(view.model()->index(0, 0).data().toString(), u"Intro"_s);

    // A reset of the task takes its result away again.
    finding.clips->setProperty(std::nullopt, u"cs_clips"_s);
    QCOMPARE(view.model()->rowCount(), 0);
    QVERIFY(!view.list()->isVisible());
}

void AIClipsListViewTest::createNewFromAFakeAIAnswer()
{
    ClipFinding finding;
    const QString start = u"00:01:02.000"_s;
    const QString end = u"00:01:30.500"_s;
    finding.findClips({
        clip(u"Why: it works"_s, start, end, 28.5),
        clip(u"../../.ssh/keys"_s, start, end, 38, u"shorts"_s),
        clip(u"-rf $(reboot) \"now\""_s, start, end, QJsonValue(), u"Highlight"_s),
        clip(u"Hook"_s, u"00:00:01.000; touch /tmp/owned"_s, end),
        clip(u"Cliff"_s, start, u"00:01:31,500"_s),
        clip(u"Tease"_s, u"00:00:01.5"_s, end),
    });
    AIClipsListView view(finding.clips, finding.fixture.appState(), finding.fixture.defaults());
    view.resize(560, 700);
    view.show();
    QCOMPARE(view.model()->rowCount(), 6);
    Screenshots::save(&view, u"AIClipsListView"_s, u"discovered"_s);

    const QString source = TaskRunner::resolveValue(u"cs_shadow_file"_s, *finding.clips, finding.fixture.appState(),
                                                    TaskPaths::current(finding.fixture.defaults()));
    QVERIFY(!source.isEmpty());
    for (int row = 0; row < 3; ++row) {
        clickCreateNew(view, row);
        QTRY_COMPARE(finding.madeProjects().size(), row + 1);
    }
    // Names safe as folder and file names, each project cut from the task's video at the clip's times.
    QStringList names;
    for (const std::shared_ptr<Project> &made : finding.madeProjects()) {
        names.append(made->name());
        const std::shared_ptr<Job> clipJob = made->jobs().value(0);
        QVERIFY(clipJob);
        QCOMPARE(clipJob->property<QString>(u"cs_start"_s), start);
        QCOMPARE(clipJob->property<QString>(u"cs_end"_s), end);
        QCOMPARE(clipJob->tasks().value(0)->property<QString>(u"cs_input_file"_s), source);
        QCOMPARE(made->property<QString>(u"cs_uri"_s), u"https://video.example/watch?v=talk"_s);
    }
    QCOMPARE(names, QStringList({u"Why  it works"_s, u"_._.._.ssh_keys"_s, u"_rf $(reboot) _now_"_s}));

    // Times that are no time codes make nothing, and the user is told why.
    const QStringList refused{u"The clip's start time \"00:00:01.000; touch /tmp/owned\" is not a time code such as "
                              "00:01:02.500."_s,
                              u"The clip's end time \"00:01:31,500\" is not a time code such as 00:01:02.500."_s,
                              u"The clip's start time \"00:00:01.5\" is not a time code such as 00:01:02.500."_s};
    for (int row = 3; row < 6; ++row) {
        clickCreateNew(view, row);
        QPointer<QMessageBox> alert = WidgetDriver::topLevel<QMessageBox>();
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), u"Cannot Create Project"_s);
        QCOMPARE(alert->informativeText(), refused.at(row - 3));
        if (row == 3)
            Screenshots::save(alert, u"AIClipsListView"_s, u"refused clip"_s);
        alert->accept();
        QTRY_VERIFY(alert.isNull());
    }
    QCOMPARE(finding.madeProjects().size(), 3);

    // The made clips are marked, and the list is written back in the record's own form.
    QCOMPARE(storedCreatedMarks(*finding.clips),
             QStringList({u"Why: it works: created"_s, u"../../.ssh/keys: created"_s,
                          u"-rf $(reboot) \"now\": created"_s, u"Hook: absent"_s, u"Cliff: absent"_s,
                          u"Tease: absent"_s}));
    const QJsonArray stored =
        QJsonDocument::fromJson(finding.clips->property<QString>(u"cs_clips"_s)->toUtf8()).array();
    QCOMPARE(stored[0][u"duration"_s], QJsonValue(u"28.5"_s));
    QCOMPARE(stored[1][u"duration"_s], QJsonValue(u"38"_s));
    QCOMPARE(stored[2][u"duration"_s], QJsonValue(u""_s));
    QVERIFY(!stored[0].toObject().contains(u"confidence"_s));
    QVERIFY(view.model()->index(0, 0).data(AIClipListModel::IsCreatedRole).toBool());
    QVERIFY(!view.model()->index(3, 0).data(AIClipListModel::IsCreatedRole).toBool());
    Screenshots::save(&view, u"AIClipsListView"_s, u"clipped"_s);
}

void AIClipsListViewTest::createNewTwiceMakesTwoProjects()
{
    ClipFinding finding;
    finding.findClips({clip(u"Twin"_s, u"00:00:01.000"_s, u"00:00:09.000"_s),
                       clip(u"Twin"_s, u"00:00:01.000"_s, u"00:00:20.000"_s)});
    AIClipListModel model(finding.clips, finding.fixture.appState(), finding.fixture.defaults());

    QCOMPARE(model.createProject(1), std::nullopt);
    QCOMPARE(model.createProject(1), std::nullopt);

    QCOMPARE(finding.madeProjects().size(), 2);
    // Two clips of one title and start are one clip to the list: the first is marked.
    QCOMPARE(storedCreatedMarks(*finding.clips), QStringList({u"Twin: created"_s, u"Twin: absent"_s}));
}

void AIClipsListViewTest::aTaskInNoJobMakesNothing()
{
    ClipFinding finding;
    finding.findClips({clip(u"Intro"_s, u"00:00:01.000"_s, u"00:00:09.000"_s)});
    finding.job->setTasks({finding.transcribe});
    const QString before = *finding.clips->property<QString>(u"cs_clips"_s);
    AIClipListModel model(finding.clips, finding.fixture.appState(), finding.fixture.defaults());

    QCOMPARE(model.createProject(0), std::nullopt);

    QVERIFY(finding.madeProjects().isEmpty());
    QCOMPARE(*finding.clips->property<QString>(u"cs_clips"_s), before);
}

QTEST_MAIN(AIClipsListViewTest)
#include "tst_aiclipslistview.moc"
