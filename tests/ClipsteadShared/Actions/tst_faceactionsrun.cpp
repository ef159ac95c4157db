#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/FaceFixtures.h"
#include "support/FakeHttpPeer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// The two face actions as a job runs them: made from their built-in templates after an import, handed to
// the task runner and run by the shared queue through the native-action dispatcher, with the real face
// analyzer on a clip of a real portrait and the AI proxy played by a loopback fake.
namespace {

const QStringList jobTemplates{u"Import from Local File"_s, u"Find AI Thumbnail"_s, u"Auto-Center Speaker"_s};

FakeHttpPeer::Response answer(const FakeHttpPeer::Request &request)
{
    if (request.path() == u"/api/gemini/balance")
        return FakeHttpPeer::Response::json(200, R"({"balance": 41, "maxBalance": 50})");
    if (request.path() == u"/api/gemini/proxy") {
        const QJsonObject text{{u"text"_s, u"2.000 | 9 | Smiling\n6.000 | 8 | Confident"_s}};
        const QJsonObject candidate{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{text}}}}};
        return FakeHttpPeer::Response::json(
            200, QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{candidate}}}).toJson());
    }
    return FakeHttpPeer::Response::json(404, "{}");
}

}

class TestFaceActionsRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsBothActionsInAJob();
    void stopReachesTheWaitingAIRequest();

private:
    QTemporaryDir m_scratch;
    QString m_clip;
};

void TestFaceActionsRun::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_clip = m_scratch.filePath(u"portrait clip.mp4"_s);
    QVERIFY2(FaceFixtures::makePortraitClip(m_clip, 12), "scripts/setup installs python3-skimage");
}

void TestFaceActionsRun::runsBothActionsInAJob()
{
    FakeHttpPeer backend;
    backend.setHandler(answer);
    AppStateFixture fixture(backend.baseUrl());
    const QString shadow = fixture.folder() + u"/shadow files"_s;
    TaskPaths settings;
    settings.values = {{u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s},
                       {u"ffprobePath"_s, u"/usr/bin/ffprobe"_s},
                       {u"shadowFolderPath"_s, shadow},
                       {u"publishFolderPath"_s, fixture.folder() + u"/publish"_s}};
    QVERIFY(QDir().mkpath(shadow));

    const auto project = std::make_shared<Project>(u"Season One"_s, QUuid::createUuid());
    const auto job = std::make_shared<Job>(u"Interview"_s, QUuid::createUuid());
    job->setProperty(QUrl::fromLocalFile(m_clip).toString(), u"cs_uri"_s);
    QList<std::shared_ptr<JobTask>> tasks;
    for (const QString &name : jobTemplates) {
        const std::shared_ptr<JobTask> task = TaskTemplate::named(name)->makeTask();
        job->appendTask(task);
        task->setParentJob(job);
        tasks.append(task);
    }
    // The whole clip, from its start.
    tasks[1]->setProperty(u"0"_s, u"cs_start_time"_s);
    tasks[1]->setProperty(u"30"_s, u"cs_max_search_sec"_s);
    project->appendJob(job);
    fixture.appState().setRootItems({AnyHierarchyItem(project)});
    fixture.appState().setProxyToken(u"token-1"_s);
    GeminiAPI::shared().setProxyConfig(GeminiAPI::ProxyConfiguration{fixture.backend().proxyUrl(), u"token-1"_s});

    job->setStatusValue(u"Pending"_s);
    for (const std::shared_ptr<JobTask> &task : tasks)
        TaskRunner::run(task, fixture.appState(), settings);
    const QList<JobTaskStatus> completed(tasks.size(), JobTaskStatus::Completed);
    QTRY_COMPARE_WITH_TIMEOUT(QList<JobTaskStatus>({tasks[0]->status(), tasks[1]->status(), tasks[2]->status()}),
                              completed, 240000);
    QTRY_VERIFY(!BatchQueueManager::shared().currentCommand());

    // The search offered the six sampled frames, each showing the face, and kept the two the AI picked.
    const std::shared_ptr<JobTask> search = tasks[1];
    QCOMPARE(search->property<QString>(u"cs_thumb_status"_s), u"completed"_s);
    const QJsonArray candidates =
        QJsonDocument::fromJson(search->property<QString>(u"cs_thumbnail_candidates"_s).value_or(QString()).toUtf8())
            .array();
    QCOMPARE(candidates.size(), 2);
    for (const QJsonValue &candidate : candidates) {
        const QString path = candidate[u"path"_s].toString();
        QVERIFY2(QFileInfo(path).isFile() && QFileInfo(path).size() > 0, qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(), shadow);
    }
    QCOMPARE(candidates[0][u"timestamp"_s].toString(), u"2.000"_s);
    QCOMPARE(candidates[1][u"emotion"_s].toString(), u"Confident"_s);
    const auto proxyRequest = std::find_if(backend.requests().cbegin(), backend.requests().cend(),
                                           [](const FakeHttpPeer::Request &request) {
                                               return request.path() == u"/api/gemini/proxy";
                                           });
    QVERIFY(proxyRequest != backend.requests().cend());
    // The prompt, six captions and six images, the closing text.
    QCOMPARE(proxyRequest->json()[u"contents"_s][0][u"parts"_s].toArray().size(), 14);

    // The crop holds the face, which sits around x = 572 of the 1280 × 720 frame.
    const std::shared_ptr<JobTask> crop = tasks[2];
    QCOMPARE(crop->property<QString>(u"cs_width"_s), u"1280"_s);
    QCOMPARE(crop->property<QString>(u"cs_height"_s), u"720"_s);
    QCOMPARE(crop->property<QString>(u"cs_duration_sec"_s), u"12.0"_s);
    const QString filter = crop->property<QString>(u"cs_autocrop_filter"_s).value_or(QString());
    const QRegularExpressionMatch window =
        QRegularExpression(u"^crop=(\\d+):(\\d+):(\\d+):(\\d+)$"_s).match(filter);
    QVERIFY2(window.hasMatch(), qPrintable(filter));
    // The template's zoom of 1.0 keeps the whole height.
    QCOMPARE(window.captured(2).toInt(), 720);
    const int left = window.captured(3).toInt();
    const int right = left + window.captured(1).toInt();
    QVERIFY2(left < 520 && right > 620, qPrintable(filter));
    QCOMPARE(QDir(shadow).entryList({u"autocrop_ref_*"_s}, QDir::Files), QStringList());
}

void TestFaceActionsRun::stopReachesTheWaitingAIRequest()
{
    FakeHttpPeer backend;
    // The AI takes longer than this test would wait: only the stop can end its request in time.
    backend.setHandler([](const FakeHttpPeer::Request &request) {
        FakeHttpPeer::Response response = answer(request);
        if (request.path() == u"/api/gemini/proxy")
            response.delay = std::chrono::minutes(1);
        return response;
    });
    AppStateFixture fixture(backend.baseUrl());
    const QString shadow = fixture.folder() + u"/shadow files"_s;
    TaskPaths settings;
    settings.values = {{u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s}, {u"shadowFolderPath"_s, shadow}};
    QVERIFY(QDir().mkpath(shadow));

    const auto project = std::make_shared<Project>(u"Season One"_s, QUuid::createUuid());
    const auto job = std::make_shared<Job>(u"Interview"_s, QUuid::createUuid());
    const std::shared_ptr<JobTask> search = TaskTemplate::named(u"Find AI Thumbnail"_s)->makeTask();
    search->setProperty(m_clip, u"cs_input_file"_s);
    search->setProperty(u"0"_s, u"cs_start_time"_s);
    job->appendTask(search);
    search->setParentJob(job);
    project->appendJob(job);
    fixture.appState().setRootItems({AnyHierarchyItem(project)});
    GeminiAPI::shared().setProxyConfig(GeminiAPI::ProxyConfiguration{fixture.backend().proxyUrl(), u"token-1"_s});
    QSignalSpy closed(&backend, &FakeHttpPeer::connectionClosed);

    TaskRunner::run(search, fixture.appState(), settings);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(backend.requests().cbegin(), backend.requests().cend(),
                                         [](const FakeHttpPeer::Request &request) {
                                             return request.path() == u"/api/gemini/proxy";
                                         }),
                             240000);
    BatchQueueManager::shared().clearQueue();

    QTRY_VERIFY(!closed.isEmpty());
    QTRY_VERIFY(!BatchQueueManager::shared().currentCommand());
    QCOMPARE(search->status(), JobTaskStatus::Pending);
    QVERIFY(!search->property<QString>(u"cs_thumbnail_candidates"_s));
}

QTEST_MAIN(TestFaceActionsRun)
#include "tst_faceactionsrun.moc"
