#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadCore/Model/JobTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtConcurrent>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QList<TaskTemplate> &catalogue()
{
    return TaskTemplate::allTemplates();
}

// Catalogue positions counted from 1, as the catalogue is usually talked about.
const TaskTemplate &entry(int position)
{
    return catalogue().at(position - 1);
}

QSet<int> positionsWhere(const std::function<bool(const TaskTemplate &)> &predicate)
{
    QSet<int> positions;
    for (int position = 1; position <= catalogue().size(); ++position) {
        if (predicate(entry(position)))
            positions.insert(position);
    }
    return positions;
}

QJsonObject parsedObject(const QString &text, QString *problem)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        *problem = error.errorString();
    else if (!document.isObject())
        *problem = u"not an object"_s;
    return document.object();
}

// True when the JSON text has no white space outside its strings.
bool isCompact(const QString &text)
{
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString && c == u'\\')
            ++i;
        else if (c == u'"')
            inString = !inString;
        else if (!inString && c.isSpace())
            return false;
    }
    return true;
}

// The keys a command may name besides its template's own defaults and form fields: the settings, the values
// the placeholder resolver computes, and the pipeline values other tasks, the trimmer or a clip's project
// write for the tasks after them.
const QSet<QString> settingsKeys = {
    u"appearance"_s, u"shadowFolderPath"_s, u"publishFolderPath"_s, u"ytDlpPath"_s, u"ffmpegPath"_s,
    u"ffprobePath"_s, u"denoPath"_s, u"whisperPath"_s, u"fxUpscalePath"_s, u"realesrganPath"_s,
    u"use_cookies"_s, u"geminiAPIKey"_s, u"geminiModel"_s, u"grokAPIKey"_s, u"grokModel"_s,
    u"spotifyClientID"_s, u"spotifyClientSecret"_s, u"googleClientID"_s, u"googleClientSecret"_s,
    u"defaultYouTubeChannelID"_s, u"hfToken"_s, u"ttsPythonPath"_s, u"ttsScriptPath"_s,
    u"youtube_connected_accounts"_s, u"isMember"_s, u"userName"_s, u"userEmail"_s, u"isShowingLogin"_s};
const QSet<QString> computedKeys = {
    u"cs_input_file"_s, u"cs_shadow_file"_s, u"cs_duration"_s, u"cs_duration_sec"_s, u"cs_job_name"_s,
    u"cs_wrapped_banner"_s, u"cs_banner_fontsize"_s, u"cs_banner_filters"_s, u"cs_project_name"_s,
    u"cs_uri_path"_s, u"cs_input_ext"_s, u"cs_input_base"_s, u"cs_input_name"_s, u"cs_transcript_txt"_s,
    u"cs_transcript_srt"_s, u"cs_end_flag"_s, u"cs_reframe_filter"_s, u"cs_progress_bar_filter"_s,
    u"cs_trim_codec"_s, u"margin_v"_s};
const QSet<QString> pipelineKeys = {
    u"cs_start"_s, u"cs_end"_s, u"cs_uri"_s, u"cs_artist"_s, u"cs_track"_s, u"cs_album"_s,
    u"cs_transcript_srt"_s, u"cs_autocrop_filter"_s, u"cs_width"_s, u"cs_height"_s};

const QRegularExpression placeholder(u"\\{\\{([^}]+)\\}\\}"_s);

// A bag value as text, with absence spelled out so a comparison shows it.
QString bag(const std::shared_ptr<JobTask> &task, const QString &key)
{
    return task->property<QString>(key).value_or(u"(absent)"_s);
}

}

Q_DECLARE_METATYPE(std::optional<QUrl>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestTaskCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs it before anything else, whichever functions are picked, so it reads the catalogue first:
    // from many threads at once, which must make one catalogue.
    void initTestCase();

    void partitions();
    void lookupByNameTakesTheFirstMatch();
    void recordsAreEqualOnlyAsCopies();
    void defaultPropertiesAreJsonObjects();
    void formDescriptionsAreCompactComponentLists();
    void placeholdersNameKnownKeys();
    void commandsAreShellSyntax_data();
    void commandsAreShellSyntax();

    void taskFromTemplateCopiesItsSettings();
    void taskFromPlainTemplateKeepsItsBagText();
    void tasksFromOneTemplateDifferOnlyInId();

    void suggestedSourceTemplates_data();
    void suggestedSourceTemplates();
};

void TestTaskCatalogue::initTestCase()
{
    QList<QFuture<QList<QUuid>>> reads;
    for (int i = 0; i < 8; ++i) {
        reads.append(QtConcurrent::run([] {
            QList<QUuid> ids;
            for (const TaskTemplate &entry : TaskTemplate::allTemplates())
                ids.append(entry.id());
            return ids;
        }));
    }
    const QList<QUuid> first = reads.first().result();
    QCOMPARE(first.size(), 34);
    for (QFuture<QList<QUuid>> &read : reads)
        QCOMPARE(read.result(), first);
}

void TestTaskCatalogue::partitions()
{
    QCOMPARE(catalogue().size(), 34);
    QCOMPARE(entry(1).name(), u"Import from Local File"_s);
    QCOMPARE(entry(34).name(), u"Clone my Voice"_s);

    const auto hasRole = [](TaskRole role) {
        return positionsWhere([role](const TaskTemplate &t) { return t.role() == role; });
    };
    QCOMPARE(hasRole(TaskRole::Source), (QSet<int>{1, 2, 3, 4}));
    QCOMPARE(hasRole(TaskRole::Meta), (QSet<int>{5, 8, 10, 11, 12, 13, 17, 18, 19, 26}));
    QCOMPARE(hasRole(TaskRole::Sink), (QSet<int>{23, 30, 31, 32}));
    QCOMPARE(hasRole(TaskRole::Task).size(), 16);

    const QSet<int> native{8, 11, 12, 13, 18, 19, 26, 31, 33, 34};
    QCOMPARE(positionsWhere([](const TaskTemplate &t) { return t.nativeAction().has_value(); }), native);
    QCOMPARE(positionsWhere([](const TaskTemplate &t) { return t.commandTemplate().isEmpty(); }), native);
    QCOMPARE(positionsWhere([](const TaskTemplate &t) { return t.nativeAction() == u"qwen_tts"_s; }),
             (QSet<int>{33, 34}));
    QCOMPARE(positionsWhere([](const TaskTemplate &t) { return t.isInternal(); }), (QSet<int>{3, 4, 23}));
}

void TestTaskCatalogue::lookupByNameTakesTheFirstMatch()
{
    QCOMPARE(entry(7).name(), entry(20).name());
    const std::optional<TaskTemplate> found = TaskTemplate::named(u"Resize to 720p"_s);
    QVERIFY(found);
    QCOMPARE(*found, entry(7));
    QVERIFY(found->uiDefinitionJSON().contains(u"\"Create Proxy\""));

    QCOMPARE(*TaskTemplate::named(u"Top and Tail"_s), entry(9));
    QVERIFY(!TaskTemplate::named(u"resize to 720p"_s));
    QVERIFY(!TaskTemplate::named(QString()));
}

void TestTaskCatalogue::recordsAreEqualOnlyAsCopies()
{
    const QList<TaskTemplate> again = TaskTemplate::allTemplates();
    QCOMPARE(again, catalogue());
    for (int position = 1; position <= 34; ++position)
        QCOMPARE(qHash(again.at(position - 1), 7), qHash(entry(position), 7));

    const TaskTemplate &original = entry(31);
    const TaskTemplate rebuilt(original.name(), original.description(), original.defaultPropertiesJSON(),
                               original.commandTemplate(), original.uiDefinitionJSON(), original.nativeAction(),
                               original.role(), original.iconName(), original.isInternal());
    QVERIFY(rebuilt.id() != original.id());
    QVERIFY(rebuilt != original);

    QSet<QUuid> ids;
    for (const TaskTemplate &t : catalogue())
        ids.insert(t.id());
    QCOMPARE(ids.size(), 34);
}

void TestTaskCatalogue::defaultPropertiesAreJsonObjects()
{
    for (const TaskTemplate &t : catalogue()) {
        QString problem;
        const QJsonObject defaults = parsedObject(t.defaultPropertiesJSON(), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(t.name() + u": "_s + problem));
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            QVERIFY2(it->isString(), qPrintable(t.name() + u": "_s + it.key()));
    }
    QCOMPARE(TaskTemplate::named(u"Publish to YouTube"_s)->defaultPropertiesJSON(), u"{\"privacy\": \"unlisted\"}"_s);
}

void TestTaskCatalogue::formDescriptionsAreCompactComponentLists()
{
    const QSet<QString> types = {u"button"_s, u"textField"_s, u"toggle"_s, u"videoTrimmer"_s, u"textPreview"_s,
                                 u"text"_s, u"thumbnailPicker"_s, u"clipsList"_s, u"picker"_s, u"filePicker"_s};
    QSet<QString> nativeActions;
    for (const TaskTemplate &t : catalogue()) {
        if (t.nativeAction())
            nativeActions.insert(*t.nativeAction());
    }
    for (const TaskTemplate &t : catalogue()) {
        QString problem;
        const QJsonObject form = parsedObject(t.uiDefinitionJSON(), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(t.name() + u": "_s + problem));
        QVERIFY2(isCompact(t.uiDefinitionJSON()), qPrintable(t.name()));
        QCOMPARE(form.keys(), QStringList{u"components"_s});
        int buttons = 0;
        for (const QJsonValue &value : form.value(u"components"_s).toArray()) {
            const QJsonObject component = value.toObject();
            QVERIFY2(types.contains(component.value(u"type"_s).toString()), qPrintable(t.name()));
            QVERIFY(component.value(u"label"_s).isString());
            QVERIFY(component.value(u"key"_s).isString());
            if (component.value(u"type"_s) == u"button"_s) {
                ++buttons;
                const QString action = component.value(u"action"_s).toString();
                QVERIFY(action == u"execute"_s || action == u"execute_native"_s);
                if (action == u"execute_native"_s)
                    QVERIFY(nativeActions.contains(component.value(u"nativeAction"_s).toString()));
            }
            if (component.value(u"key"_s) == u"is_disabled"_s) {
                QCOMPARE(component.value(u"onValue"_s), u"true"_s);
                QCOMPARE(component.value(u"offValue"_s), QString());
            }
        }
        QVERIFY2(buttons > 0 || t.name() == u"Identify Trim Points"_s, qPrintable(t.name()));
    }
}

void TestTaskCatalogue::placeholdersNameKnownKeys()
{
    for (const TaskTemplate &t : catalogue()) {
        QSet<QString> ownKeys;
        QString problem;
        for (const QString &key : parsedObject(t.defaultPropertiesJSON(), &problem).keys())
            ownKeys.insert(key);
        for (const QJsonValue &component : parsedObject(t.uiDefinitionJSON(), &problem)
                                               .value(u"components"_s).toArray())
            ownKeys.insert(component[u"key"_s].toString());

        auto matches = placeholder.globalMatch(t.commandTemplate());
        while (matches.hasNext()) {
            const QString key = matches.next().captured(1);
            QVERIFY2(settingsKeys.contains(key) || computedKeys.contains(key) || pipelineKeys.contains(key)
                         || ownKeys.contains(key),
                     qPrintable(t.name() + u": {{"_s + key + u"}}"_s));
        }
    }
}

void TestTaskCatalogue::commandsAreShellSyntax_data()
{
    QTest::addColumn<QString>("command");
    for (int position = 1; position <= 34; ++position) {
        if (!entry(position).commandTemplate().isEmpty()) {
            QTest::addRow("%d %s", position, qPrintable(entry(position).name()))
                << entry(position).commandTemplate();
        }
    }
}

void TestTaskCatalogue::commandsAreShellSyntax()
{
    QFETCH(QString, command);
    // Ordinary values stand in for every placeholder: what remains is the template's own quoting.
    command.replace(placeholder, u"value"_s);
    QProcess bash;
    bash.start(u"/bin/bash"_s, {u"-n"_s, u"-c"_s, command});
    QVERIFY(bash.waitForFinished());
    QVERIFY2(bash.exitCode() == 0, bash.readAllStandardError().constData());

    // The check itself must be able to fail.
    bash.start(u"/bin/bash"_s, {u"-n"_s, u"-c"_s, command + u" \""_s});
    QVERIFY(bash.waitForFinished());
    QVERIFY(bash.exitCode() != 0);
}

void TestTaskCatalogue::taskFromTemplateCopiesItsSettings()
{
    const TaskTemplate publish = *TaskTemplate::named(u"Publish to YouTube"_s);
    const std::shared_ptr<JobTask> task = publish.makeTask();
    QCOMPARE(task->name(), publish.name());
    QCOMPARE(task->description(), publish.description());
    QCOMPARE(task->tags(), QStringList());
    QCOMPARE(task->status(), JobTaskStatus::Pending);
    QVERIFY(task->id() != publish.id());

    QCOMPARE(bag(task, u"native_action"_s), u"publish_to_youtube"_s);
    QCOMPARE(bag(task, u"role"_s), u"sink"_s);
    QCOMPARE(bag(task, u"icon_name"_s), u"play.rectangle.on.rectangle"_s);
    QCOMPARE(bag(task, u"ui_definition"_s), publish.uiDefinitionJSON());
    QCOMPARE(bag(task, u"privacy"_s), u"unlisted"_s);
    QVERIFY(!task->property<QString>(u"command_template"_s));
    QVERIFY(!task->property<QString>(u"is_internal"_s));
    QCOMPARE(task->role(), TaskRole::Sink);
    QCOMPARE(task->nativeAction(), std::optional<QString>(u"publish_to_youtube"_s));

    const std::shared_ptr<JobTask> trim = TaskTemplate::named(u"Top and Tail"_s)->makeTask();
    QCOMPARE(trim->commandTemplate(), TaskTemplate::named(u"Top and Tail"_s)->commandTemplate());
    QCOMPARE(bag(trim, u"exact_trim"_s), u"true"_s);
    QVERIFY(!trim->property<QString>(u"role"_s));
    QVERIFY(!trim->property<QString>(u"native_action"_s));
}

void TestTaskCatalogue::taskFromPlainTemplateKeepsItsBagText()
{
    // Nothing differs from a plain task's settings, so nothing is written and the text stays as given.
    const QString defaults = u"{\"b\": \"2\", \"a\": \"1\"}"_s;
    const TaskTemplate plain(u"Plain"_s, u"Does nothing."_s, defaults, QString(), u"{}"_s, std::nullopt,
                             TaskRole::Task, u"gearshape"_s, true);
    const std::shared_ptr<JobTask> task = plain.makeTask();
    QCOMPARE(task->propertiesJSON(), defaults);
    QVERIFY(!task->property<QString>(u"ui_definition"_s));
    QVERIFY(!task->property<QString>(u"command_template"_s));
}

void TestTaskCatalogue::tasksFromOneTemplateDifferOnlyInId()
{
    const TaskTemplate captions = *TaskTemplate::named(u"Burn-in Captions"_s);
    const std::shared_ptr<JobTask> first = captions.makeTask();
    const std::shared_ptr<JobTask> second = captions.makeTask();
    QVERIFY(first->id() != second->id());
    QCOMPARE(first->propertiesJSON(), second->propertiesJSON());
    // Values that look like placeholders are stored as they are, not expanded.
    QCOMPARE(bag(first, u"banner_text"_s), u"{{cs_job_name}}"_s);
}

void TestTaskCatalogue::suggestedSourceTemplates_data()
{
    QTest::addColumn<std::optional<QUrl>>("link");
    QTest::addColumn<std::optional<QUrl>>("secondLink");
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::addColumn<QStringList>("names");
    const std::optional<QUrl> none;
    const QStringList youtube{u"Import from YouTube"_s};
    QTest::newRow("spotify track")
        << std::optional(QUrl(u"https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=x"_s)) << none
        << std::optional<QString>(u"/music"_s)
        << QStringList{u"Import from Spotify"_s, u"YouTube Search"_s, u"Import from YouTube"_s};
    QTest::newRow("youtube watch") << std::optional(QUrl(u"https://www.youtube.com/watch?v=abc"_s)) << none
                                   << std::optional<QString>() << youtube;
    QTest::newRow("youtube short link") << std::optional(QUrl(u"https://youtu.be/abc"_s)) << none
                                        << std::optional<QString>() << youtube;
    QTest::newRow("other link, second link") << std::optional(QUrl(u"https://example.org/feed.xml"_s))
                                             << std::optional(QUrl(u"https://example.org/v"_s))
                                             << std::optional<QString>() << youtube;
    QTest::newRow("other link, folder") << std::optional(QUrl(u"https://example.org/feed.xml"_s)) << none
                                        << std::optional<QString>(u"/videos"_s)
                                        << QStringList{u"Import from Local File"_s};
    QTest::newRow("folder only") << none << none << std::optional<QString>(u"/videos"_s)
                                 << QStringList{u"Import from Local File"_s};
    QTest::newRow("nothing") << none << none << std::optional<QString>() << QStringList();
}

void TestTaskCatalogue::suggestedSourceTemplates()
{
    QFETCH(std::optional<QUrl>, link);
    QFETCH(std::optional<QUrl>, secondLink);
    QFETCH(std::optional<QString>, folder);
    QFETCH(QStringList, names);
    QCOMPARE(TaskTemplate::defaultSourceTemplateNames(link, secondLink, folder), names);
    for (const QString &name : names)
        QVERIFY2(TaskTemplate::named(name), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestTaskCatalogue)
#include "tst_taskcatalogue.moc"
