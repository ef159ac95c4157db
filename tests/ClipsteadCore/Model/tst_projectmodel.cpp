#include "ClipsteadCore/Model/Project.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// One tree of each kind of item, the task held by the job and pointing back at it.
struct Tree
{
    std::shared_ptr<Project> project = std::make_shared<Project>(QStringLiteral("Project"), QUuid::createUuid());
    std::shared_ptr<Job> job = std::make_shared<Job>(QStringLiteral("Job"), QUuid::createUuid());
    std::shared_ptr<JobTask> task = std::make_shared<JobTask>(QStringLiteral("Task"), QUuid::createUuid());

    Tree()
    {
        project->appendJob(job);
        job->appendTask(task);
        task->setParentJob(job);
    }
};

enum class Target { Project, Job, Task };
using Edit = std::function<void(Tree &)>;

QJsonObject bagObject(const Primitive &item)
{
    return QJsonDocument::fromJson(item.propertiesJSON().toUtf8()).object();
}

VideoEntry entry(const QString &id, const QString &title)
{
    return VideoEntry(id, title, QUrl(QStringLiteral("https://example.com/") + id));
}

}

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Edit)

class ProjectModelTest : public QObject
{
    Q_OBJECT

private slots:
    void statusAndRoleTexts_data();
    void statusAndRoleTexts();
    void taskStatusValueMapsUnknownTextToPending_data();
    void taskStatusValueMapsUnknownTextToPending();
    void editsNotifyPerObservationRule_data();
    void editsNotifyPerObservationRule();
    void wrappersCompareAndHashByBothIds();
    void childrenListTheItemsInOrder();
    void parentJobIsReleasedWithTheJob();
    void taskInitialiserWritesOnlyNonDefaultSettings_data();
    void taskInitialiserWritesOnlyNonDefaultSettings();
    void taskSettingsReadFromTheBag_data();
    void taskSettingsReadFromTheBag();
    void mirroredFieldRewritesItsKeyOnEveryAssignment();
    void absentLocalFolderPathRemovesItsKey();
    void playlistOfSameIdsIsStoredWithoutNotifying();
    void newProjectLoadsDefaultMirrorKeys();
    void loadFromPropertiesRestoresSourceFields_data();
    void loadFromPropertiesRestoresSourceFields();
};

void ProjectModelTest::statusAndRoleTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("role");

    constexpr int none = -1;
    QTest::newRow("Pending") << "Pending" << int(JobTaskStatus::Pending) << none;
    QTest::newRow("Ready") << "Ready" << int(JobTaskStatus::Ready) << none;
    QTest::newRow("Processing") << "Processing" << int(JobTaskStatus::Processing) << none;
    QTest::newRow("Completed") << "Completed" << int(JobTaskStatus::Completed) << none;
    QTest::newRow("Error") << "Error" << int(JobTaskStatus::Error) << none;
    QTest::newRow("source") << "source" << none << int(TaskRole::Source);
    QTest::newRow("task") << "task" << none << int(TaskRole::Task);
    QTest::newRow("sink") << "sink" << none << int(TaskRole::Sink);
    QTest::newRow("meta") << "meta" << none << int(TaskRole::Meta);
    QTest::newRow("lower-case status") << "processing" << none << none;
    QTest::newRow("capitalised role") << "Source" << none << none;
    QTest::newRow("padded") << " Ready" << none << none;
    QTest::newRow("empty") << "" << none << none;
}

void ProjectModelTest::statusAndRoleTexts()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(int, role);

    const auto parsedStatus = JobTaskStatuses::fromText(text);
    QCOMPARE(parsedStatus ? int(*parsedStatus) : -1, status);
    if (parsedStatus)
        QCOMPARE(JobTaskStatuses::text(*parsedStatus), text);
    const auto parsedRole = TaskRoles::fromText(text);
    QCOMPARE(parsedRole ? int(*parsedRole) : -1, role);
    if (parsedRole)
        QCOMPARE(TaskRoles::text(*parsedRole), text);
}

void ProjectModelTest::taskStatusValueMapsUnknownTextToPending_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<JobTaskStatus>("status");

    QTest::newRow("Completed") << "Completed" << JobTaskStatus::Completed;
    QTest::newRow("Error") << "Error" << JobTaskStatus::Error;
    QTest::newRow("processing in lower case") << "processing" << JobTaskStatus::Pending;
    QTest::newRow("unknown text") << "Running" << JobTaskStatus::Pending;
    QTest::newRow("empty") << "" << JobTaskStatus::Pending;
}

void ProjectModelTest::taskStatusValueMapsUnknownTextToPending()
{
    QFETCH(QString, text);
    QFETCH(JobTaskStatus, status);

    JobTask task(QStringLiteral("Task"), QStringList(), QString(), QStringLiteral("{}"), JobTaskStatus::Ready);
    task.setStatusValue(text);
    QCOMPARE(task.status(), status);
    QCOMPARE(task.statusValue(), JobTaskStatuses::text(status));
}

void ProjectModelTest::editsNotifyPerObservationRule_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("notifications");

    const auto row = [](const char *name, Target target, const char *signal, const Edit &edit, int notifications) {
        QTest::newRow(name) << target << QByteArray(signal) << edit << notifications;
    };

    // Plain fields notify only on a change.
    row("same name", Target::Job, "nameChanged()", [](Tree &t) { t.job->setName(QStringLiteral("Job")); }, 0);
    row("new name", Target::Job, "nameChanged()", [](Tree &t) { t.job->setName(QStringLiteral("Other")); }, 1);
    row("same tags", Target::Task, "tagsChanged()", [](Tree &t) { t.task->setTags({}); }, 0);
    row("new tags", Target::Task, "tagsChanged()", [](Tree &t) { t.task->setTags({QStringLiteral("a")}); }, 1);
    row("same description", Target::Project, "descriptionChanged()",
        [](Tree &t) { t.project->setDescription(QString()); }, 0);
    row("new description", Target::Project, "descriptionChanged()",
        [](Tree &t) { t.project->setDescription(QStringLiteral("d")); }, 1);
    row("same properties text", Target::Task, "propertiesJSONChanged()",
        [](Tree &t) { t.task->setPropertiesJSON(QStringLiteral("{}")); }, 0);
    row("new properties text", Target::Task, "propertiesJSONChanged()",
        [](Tree &t) { t.task->setPropertiesJSON(QStringLiteral("{ }")); }, 1);
    row("same job status text", Target::Job, "statusValueChanged()",
        [](Tree &t) { t.job->setStatusValue(QStringLiteral("Pending")); }, 0);
    row("new job status text", Target::Job, "statusValueChanged()",
        [](Tree &t) { t.job->setStatusValue(QStringLiteral("Error")); }, 1);
    row("same task status", Target::Task, "statusChanged()",
        [](Tree &t) { t.task->setStatus(JobTaskStatus::Pending); }, 0);
    row("new task status", Target::Task, "statusChanged()",
        [](Tree &t) { t.task->setStatus(JobTaskStatus::Ready); }, 1);
    row("new task status as text", Target::Task, "statusValueChanged()",
        [](Tree &t) { t.task->setStatus(JobTaskStatus::Completed); }, 1);
    row("unknown status text on pending task", Target::Task, "statusChanged()",
        [](Tree &t) { t.task->setStatusValue(QStringLiteral("processing")); }, 0);

    // Lists and the parent link notify on every assignment and every in-place edit.
    row("same task list", Target::Job, "tasksChanged()", [](Tree &t) { t.job->setTasks(t.job->tasks()); }, 1);
    row("task appended", Target::Job, "tasksChanged()",
        [](Tree &t) { t.job->appendTask(std::make_shared<JobTask>(QStringLiteral("B"), QUuid::createUuid())); }, 1);
    row("task inserted", Target::Job, "tasksChanged()",
        [](Tree &t) { t.job->insertTask(0, std::make_shared<JobTask>(QStringLiteral("B"), QUuid::createUuid())); }, 1);
    row("missing task removed", Target::Job, "tasksChanged()", [](Tree &t) { t.job->removeTask(QUuid::createUuid()); }, 1);
    row("same job list", Target::Project, "jobsChanged()", [](Tree &t) { t.project->setJobs(t.project->jobs()); }, 1);
    row("job appended", Target::Project, "jobsChanged()",
        [](Tree &t) { t.project->appendJob(std::make_shared<Job>(QStringLiteral("B"), QUuid::createUuid())); }, 1);
    row("job inserted", Target::Project, "jobsChanged()",
        [](Tree &t) { t.project->insertJob(5, std::make_shared<Job>(QStringLiteral("B"), QUuid::createUuid())); }, 1);
    row("job removed", Target::Project, "jobsChanged()", [](Tree &t) { t.project->removeJob(t.job->id()); }, 1);
    row("same parent job", Target::Task, "parentJobChanged()", [](Tree &t) { t.task->setParentJob(t.job); }, 1);

    // Mirrored project fields notify only on a change (the bag is rewritten either way).
    row("same YouTube URL", Target::Project, "youtubeURLChanged()",
        [](Tree &t) { t.project->setYoutubeURL(std::nullopt); }, 0);
    row("new YouTube URL", Target::Project, "youtubeURLChanged()",
        [](Tree &t) { t.project->setYoutubeURL(QUrl(QStringLiteral("https://example.com/v"))); }, 1);
    row("invalid podcast URL is no URL", Target::Project, "podcastRSSURLChanged()",
        [](Tree &t) { t.project->setPodcastRSSURL(QUrl()); }, 0);
    row("new Spotify URL", Target::Project, "spotifyPlaylistURLChanged()",
        [](Tree &t) { t.project->setSpotifyPlaylistURL(QUrl(QStringLiteral("https://example.com/p"))); }, 1);
    row("same local-source flag", Target::Project, "hasLocalSourceChanged()",
        [](Tree &t) { t.project->setHasLocalSource(false); }, 0);
    row("new local-source flag", Target::Project, "hasLocalSourceChanged()",
        [](Tree &t) { t.project->setHasLocalSource(true); }, 1);
    row("empty folder path is a value", Target::Project, "localFolderPathChanged()",
        [](Tree &t) { t.project->setLocalFolderPath(QString()); }, 1);
    row("same empty playlist", Target::Project, "playlistEntriesChanged()",
        [](Tree &t) { t.project->setPlaylistEntries({}); }, 0);
    row("longer playlist", Target::Project, "playlistEntriesChanged()",
        [](Tree &t) { t.project->setPlaylistEntries({entry(QStringLiteral("a"), QStringLiteral("A"))}); }, 1);
    row("mirror write changes the bag text", Target::Project, "propertiesJSONChanged()",
        [](Tree &t) { t.project->setHasLocalSource(false); }, 1);
}

void ProjectModelTest::editsNotifyPerObservationRule()
{
    QFETCH(Target, target);
    QFETCH(QByteArray, signal);
    QFETCH(Edit, edit);
    QFETCH(int, notifications);

    Tree tree;
    QObject *observed = target == Target::Project ? static_cast<QObject *>(tree.project.get())
        : target == Target::Job                   ? static_cast<QObject *>(tree.job.get())
                                                  : static_cast<QObject *>(tree.task.get());
    QSignalSpy spy(observed, QByteArray("2" + signal).constData());
    QVERIFY(spy.isValid());
    edit(tree);
    QCOMPARE(spy.count(), notifications);
}

void ProjectModelTest::wrappersCompareAndHashByBothIds()
{
    Tree tree;
    const AnyHierarchyItem first(tree.task);
    const AnyHierarchyItem second(tree.task);
    const AnyHierarchyItem other(tree.job);
    QCOMPARE(first.id, tree.task->id());
    QVERIFY(first == second);
    QCOMPARE(qHash(first, 7), qHash(second, 7));
    QVERIFY(!(first == other));

    // The wrapper's own id counts as well as its item's.
    AnyHierarchyItem relabelled = first;
    relabelled.id = tree.job->id();
    QVERIFY(!(relabelled == first));
    QVERIFY(!(relabelled == other));

    const QSet<AnyHierarchyItem> set{first, second, other};
    QCOMPARE(set.size(), 2);
    QCOMPARE(first.as<JobTask>(), tree.task);
    QCOMPARE(first.as<Job>(), nullptr);
}

void ProjectModelTest::childrenListTheItemsInOrder()
{
    Tree tree;
    QVERIFY(!tree.task->children().has_value());
    QVERIFY(!AnyHierarchyItem(tree.task).children().has_value());

    const Job empty(QStringLiteral("Empty"), QUuid::createUuid());
    QCOMPARE(empty.children(), QList<AnyHierarchyItem>());

    auto second = std::make_shared<JobTask>(QStringLiteral("Second"), QUuid::createUuid());
    auto first = std::make_shared<JobTask>(QStringLiteral("First"), QUuid::createUuid());
    tree.job->appendTask(second);
    tree.job->insertTask(0, first);
    QCOMPARE(tree.job->children(),
             (QList<AnyHierarchyItem>{AnyHierarchyItem(first), AnyHierarchyItem(tree.task), AnyHierarchyItem(second)}));
    tree.job->removeTask(tree.task->id());
    QCOMPARE(tree.job->children(), (QList<AnyHierarchyItem>{AnyHierarchyItem(first), AnyHierarchyItem(second)}));
    QCOMPARE(AnyHierarchyItem(tree.project).children(), QList<AnyHierarchyItem>{AnyHierarchyItem(tree.job)});

    QVERIFY(!tree.job->isProcessing());
    second->setStatus(JobTaskStatus::Processing);
    QVERIFY(tree.job->isProcessing());
}

void ProjectModelTest::parentJobIsReleasedWithTheJob()
{
    Tree tree;
    QCOMPARE(tree.task->parentJob(), tree.job);

    tree.project->removeJob(tree.job->id());
    tree.job.reset();
    QCOMPARE(tree.task->parentJob(), nullptr);
}

void ProjectModelTest::taskInitialiserWritesOnlyNonDefaultSettings_data()
{
    QTest::addColumn<QString>("propertiesJSON");
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QString>("uiDefinition");
    QTest::addColumn<QString>("nativeAction");
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<QString>("iconName");
    QTest::addColumn<QString>("expected");

    const QString handWritten = QStringLiteral("{\"z\":1,  \"a\" : \"x\"}");
    const QString noAction;
    QTest::newRow("all defaults keep the given text")
        << handWritten << "" << "{}" << noAction << TaskRole::Task << "gearshape" << handWritten;
    QTest::newRow("defaults keep text that is no JSON")
        << "not json" << "" << "{}" << noAction << TaskRole::Task << "gearshape" << "not json";
    QTest::newRow("source role") << "{}" << "" << "{}" << noAction << TaskRole::Source << "gearshape"
                                 << "{\n    \"role\": \"source\"\n}\n";
    QTest::newRow("every setting, merged and sorted")
        << handWritten << "echo {{x}}" << "{ }" << "mark_completed" << TaskRole::Sink << "film"
        << "{\n    \"a\": \"x\",\n    \"command_template\": \"echo {{x}}\",\n    \"icon_name\": \"film\",\n"
           "    \"native_action\": \"mark_completed\",\n    \"role\": \"sink\",\n    \"ui_definition\": \"{ }\",\n"
           "    \"z\": 1\n}\n";
    QTest::newRow("empty native action is written")
        << "{}" << "" << "{}" << "" << TaskRole::Task << "gearshape" << "{\n    \"native_action\": \"\"\n}\n";
    QTest::newRow("settings written over the given bag")
        << R"({"role": "meta", "icon_name": "old"})" << "" << "{}" << noAction << TaskRole::Source << "new"
        << "{\n    \"icon_name\": \"new\",\n    \"role\": \"source\"\n}\n";
}

void ProjectModelTest::taskInitialiserWritesOnlyNonDefaultSettings()
{
    QFETCH(QString, propertiesJSON);
    QFETCH(QString, commandTemplate);
    QFETCH(QString, uiDefinition);
    QFETCH(QString, nativeAction);
    QFETCH(TaskRole, role);
    QFETCH(QString, iconName);
    QFETCH(QString, expected);

    const QUuid id = QUuid::createUuid();
    const std::optional<QString> action = nativeAction.isNull() ? std::nullopt : std::optional(nativeAction);
    const JobTask task(QStringLiteral("Trim"), {QStringLiteral("t")}, QStringLiteral("Cuts"), propertiesJSON,
                       JobTaskStatus::Completed, id, commandTemplate, uiDefinition, action, role, iconName);

    QCOMPARE(task.propertiesJSON(), expected);
    QCOMPARE(task.id(), id);
    QCOMPARE(task.name(), QStringLiteral("Trim"));
    QCOMPARE(task.tags(), QStringList{QStringLiteral("t")});
    QCOMPARE(task.description(), QStringLiteral("Cuts"));
    QCOMPARE(task.status(), JobTaskStatus::Completed);
    QCOMPARE(task.parentJob(), nullptr);
}

void ProjectModelTest::taskSettingsReadFromTheBag_data()
{
    QTest::addColumn<QString>("propertiesJSON");
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QString>("uiDefinition");
    QTest::addColumn<QString>("iconName");
    QTest::addColumn<QString>("nativeAction");

    QTest::newRow("empty bag") << "{}" << TaskRole::Task << false << "" << "{}" << "gearshape" << QString();
    QTest::newRow("bag that is no object") << "[]" << TaskRole::Task << false << "" << "{}" << "gearshape" << QString();
    QTest::newRow("settings present")
        << R"({"role": "meta", "is_disabled": "true", "command_template": "ls", "ui_definition": "[1]",
               "icon_name": "bolt", "native_action": "publish"})"
        << TaskRole::Meta << true << "ls" << "[1]" << "bolt" << "publish";
    QTest::newRow("unknown role") << R"({"role": "Source"})" << TaskRole::Task << false << "" << "{}" << "gearshape"
                                  << QString();
    QTest::newRow("role that is no text") << R"({"role": 2})" << TaskRole::Task << false << "" << "{}" << "gearshape"
                                          << QString();
    QTest::newRow("disabled by True") << R"({"is_disabled": "True"})" << TaskRole::Task << false << "" << "{}"
                                      << "gearshape" << QString();
    QTest::newRow("disabled by 1") << R"({"is_disabled": "1"})" << TaskRole::Task << false << "" << "{}"
                                   << "gearshape" << QString();
    QTest::newRow("disabled by JSON true") << R"({"is_disabled": true})" << TaskRole::Task << false << "" << "{}"
                                           << "gearshape" << QString();
    QTest::newRow("number as command") << R"({"command_template": 1080.0})" << TaskRole::Task << false << "1080"
                                       << "{}" << "gearshape" << QString();
}

void ProjectModelTest::taskSettingsReadFromTheBag()
{
    QFETCH(QString, propertiesJSON);
    QFETCH(TaskRole, role);
    QFETCH(bool, disabled);
    QFETCH(QString, commandTemplate);
    QFETCH(QString, uiDefinition);
    QFETCH(QString, iconName);
    QFETCH(QString, nativeAction);

    JobTask task(QStringLiteral("Task"), QUuid::createUuid());
    task.setPropertiesJSON(propertiesJSON);
    QCOMPARE(task.role(), role);
    QCOMPARE(task.isDisabled(), disabled);
    QCOMPARE(task.commandTemplate(), commandTemplate);
    QCOMPARE(task.uiDefinition(), uiDefinition);
    QCOMPARE(task.iconName(), iconName);
    QCOMPARE(task.nativeAction().has_value(), !nativeAction.isNull());
    QCOMPARE(task.nativeAction().value_or(QString()), nativeAction);

    // The setters write the same keys back, and an absent action removes its key.
    task.setRole(TaskRole::Sink);
    task.setNativeAction(std::nullopt);
    task.setIconName(QStringLiteral("star"));
    QCOMPARE(task.role(), TaskRole::Sink);
    QCOMPARE(bagObject(task).value(QStringLiteral("role")), QJsonValue(QStringLiteral("sink")));
    QVERIFY(!bagObject(task).contains(QStringLiteral("native_action")));
    QCOMPARE(task.iconName(), QStringLiteral("star"));
    task.setProperty("true", QStringLiteral("is_disabled"));
    QVERIFY(task.isDisabled());
}

void ProjectModelTest::mirroredFieldRewritesItsKeyOnEveryAssignment()
{
    Project project(QStringLiteral("P"), QUuid::createUuid());
    const QUrl url(QStringLiteral("https://www.youtube.com/watch?v=abc"));
    project.setYoutubeURL(url);
    QCOMPARE(project.property<QString>(QStringLiteral("cs_youtube_url")), url.toString());

    // Lose the key behind the field's back: the next assignment of the same URL brings it back unheard.
    project.setPropertiesJSON(QStringLiteral("{}"));
    QSignalSpy urlSpy(&project, &Project::youtubeURLChanged);
    QSignalSpy bagSpy(&project, &Primitive::propertiesJSONChanged);
    project.setYoutubeURL(url);
    QCOMPARE(urlSpy.count(), 0);
    QCOMPARE(bagSpy.count(), 1);
    QCOMPARE(project.propertiesJSON(), "{\n    \"cs_youtube_url\": \"https://www.youtube.com/watch?v=abc\"\n}\n");

    project.setYoutubeURL(std::nullopt);
    QCOMPARE(urlSpy.count(), 1);
    QCOMPARE(project.youtubeURL(), std::nullopt);
    QCOMPARE(project.propertiesJSON(), "{\n}\n");
}

void ProjectModelTest::absentLocalFolderPathRemovesItsKey()
{
    Project project(QStringLiteral("P"), QUuid::createUuid());
    project.setLocalFolderPath(QStringLiteral("/media/clips"));
    QCOMPARE(project.property<QString>(QStringLiteral("cs_local_folder_path")), QStringLiteral("/media/clips"));

    QSignalSpy spy(&project, &Project::localFolderPathChanged);
    project.setLocalFolderPath(std::nullopt);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!bagObject(project).contains(QStringLiteral("cs_local_folder_path")));
    project.setLocalFolderPath(std::nullopt);
    QCOMPARE(spy.count(), 1);
}

void ProjectModelTest::playlistOfSameIdsIsStoredWithoutNotifying()
{
    Project project(QStringLiteral("P"), QUuid::createUuid());
    project.setPlaylistEntries({entry(QStringLiteral("a"), QStringLiteral("Old A")),
                                entry(QStringLiteral("b"), QStringLiteral("Old B"))});

    QSignalSpy spy(&project, &Project::playlistEntriesChanged);
    project.setPlaylistEntries({entry(QStringLiteral("a"), QStringLiteral("New A")),
                                entry(QStringLiteral("b"), QStringLiteral("New B"))});
    QCOMPARE(spy.count(), 0);
    QCOMPARE(project.playlistEntries().at(1).title(), QStringLiteral("New B"));
    const QJsonArray stored = bagObject(project).value(QStringLiteral("cs_playlist")).toArray();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).toObject().value(QStringLiteral("title")), QJsonValue(QStringLiteral("New A")));
    QCOMPARE(stored.at(1).toObject().value(QStringLiteral("title")), QJsonValue(QStringLiteral("New B")));

    project.setPlaylistEntries({entry(QStringLiteral("b"), QStringLiteral("B")), entry(QStringLiteral("a"), QStringLiteral("A"))});
    QCOMPARE(spy.count(), 1);
}

void ProjectModelTest::newProjectLoadsDefaultMirrorKeys()
{
    Project project(QStringLiteral("P"), QUuid::createUuid());
    QCOMPARE(project.propertiesJSON(), QStringLiteral("{}"));
    QCOMPARE(project.statusValue(), QStringLiteral("Pending"));
    QCOMPARE(project.jobs().size(), 0);

    project.loadFromProperties();
    QCOMPARE(project.propertiesJSON(), "{\n    \"cs_has_local_source\": false,\n    \"cs_playlist\": [\n    ]\n}\n");
}

void ProjectModelTest::loadFromPropertiesRestoresSourceFields_data()
{
    QTest::addColumn<QString>("propertiesJSON");
    QTest::addColumn<QStringList>("urls"); // YouTube, podcast, Spotify; a null text is absent
    QTest::addColumn<bool>("hasLocalSource");
    QTest::addColumn<QString>("localFolderPath"); // a null text is absent
    QTest::addColumn<QStringList>("playlistIds");
    QTest::addColumn<QString>("bagAfter");

    // Before loading, every URL field holds this, which a missing key leaves in place.
    const QString earlier = QStringLiteral("https://example.com/earlier");
    const QStringList unchanged{earlier, earlier, earlier};
    const QString none;

    QTest::newRow("empty bag") << "{}" << unchanged << false << none << QStringList()
                               << R"({"cs_has_local_source": false, "cs_playlist": []})";
    QTest::newRow("bag that is no object") << "[1]" << unchanged << false << none << QStringList()
                                           << R"({"cs_has_local_source": false, "cs_playlist": []})";
    QTest::newRow("URL keys restore their fields")
        << R"({"cs_youtube_url": "https://youtu.be/x y", "cs_podcast_rss_url": "https://example.com/feed.xml",
               "cs_spotify_playlist_url": "https://open.spotify.com/playlist/1"})"
        << QStringList{"https://youtu.be/x%20y", "https://example.com/feed.xml", "https://open.spotify.com/playlist/1"}
        << false << none << QStringList()
        << R"({"cs_youtube_url": "https://youtu.be/x%20y", "cs_podcast_rss_url": "https://example.com/feed.xml",
               "cs_spotify_playlist_url": "https://open.spotify.com/playlist/1", "cs_has_local_source": false,
               "cs_playlist": []})";
    QTest::newRow("URL keys that hold no URL are removed")
        << R"({"cs_youtube_url": "http://[::1", "cs_podcast_rss_url": "", "cs_spotify_playlist_url": null})"
        << QStringList{none, none, earlier} << false << none << QStringList()
        << R"({"cs_spotify_playlist_url": null, "cs_has_local_source": false, "cs_playlist": []})";
    QTest::newRow("flag and folder")
        << R"({"cs_has_local_source": "true", "cs_local_folder_path": "/media/in", "other": 1})" << unchanged << true
        << "/media/in" << QStringList()
        << R"({"cs_has_local_source": true, "cs_local_folder_path": "/media/in", "cs_playlist": [], "other": 1})";
    QTest::newRow("JSON flag") << R"({"cs_has_local_source": true})" << unchanged << true << none << QStringList()
                               << R"({"cs_has_local_source": true, "cs_playlist": []})";
    QTest::newRow("flag that is no flag reads false")
        << R"({"cs_has_local_source": "yes", "cs_local_folder_path": 7})" << unchanged << false << "7" << QStringList()
        << R"({"cs_has_local_source": false, "cs_local_folder_path": "7", "cs_playlist": []})";
    QTest::newRow("stored playlist")
        << R"({"cs_playlist": [{"id": "a", "title": "A", "url": "https://example.com/a"},
                               {"id": "b", "title": "B", "url": "https://example.com/b", "duration": 3}]})"
        << unchanged << false << none << QStringList{"a", "b"}
        << R"({"cs_has_local_source": false,
               "cs_playlist": [{"id": "a", "title": "A", "url": "https://example.com/a"},
                               {"duration": 3, "id": "b", "title": "B", "url": "https://example.com/b"}]})";
    QTest::newRow("playlist with an unreadable entry loads empty")
        << R"({"cs_playlist": [{"id": "a", "title": "A", "url": "https://example.com/a"}, {"id": "b"}]})"
        << unchanged << false << none << QStringList()
        << R"({"cs_has_local_source": false, "cs_playlist": []})";
}

void ProjectModelTest::loadFromPropertiesRestoresSourceFields()
{
    QFETCH(QString, propertiesJSON);
    QFETCH(QStringList, urls);
    QFETCH(bool, hasLocalSource);
    QFETCH(QString, localFolderPath);
    QFETCH(QStringList, playlistIds);
    QFETCH(QString, bagAfter);

    Project project(QStringLiteral("P"), QUuid::createUuid());
    const QUrl earlier(QStringLiteral("https://example.com/earlier"));
    project.setYoutubeURL(earlier);
    project.setPodcastRSSURL(earlier);
    project.setSpotifyPlaylistURL(earlier);
    project.setPropertiesJSON(propertiesJSON);
    project.loadFromProperties();

    const auto urlText = [](const std::optional<QUrl> &url) { return url ? url->toString(QUrl::FullyEncoded) : QString(); };
    QCOMPARE((QStringList{urlText(project.youtubeURL()), urlText(project.podcastRSSURL()),
                          urlText(project.spotifyPlaylistURL())}),
             urls);
    QCOMPARE(project.hasLocalSource(), hasLocalSource);
    QCOMPARE(project.localFolderPath().value_or(QString()), localFolderPath);
    QCOMPARE(project.localFolderPath().has_value(), !localFolderPath.isNull());
    QStringList ids;
    for (const VideoEntry &entry : project.playlistEntries())
        ids.append(entry.id());
    QCOMPARE(ids, playlistIds);
    QCOMPARE(bagObject(project), QJsonDocument::fromJson(bagAfter.toUtf8()).object());

    // The restored fields are written back in the bag's own form, so loading again changes nothing.
    const QString loaded = project.propertiesJSON();
    project.loadFromProperties();
    QCOMPARE(project.propertiesJSON(), loaded);
}

QTEST_GUILESS_MAIN(ProjectModelTest)
#include "tst_projectmodel.moc"
