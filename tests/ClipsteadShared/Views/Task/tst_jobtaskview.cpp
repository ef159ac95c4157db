// The pane of one task: every built-in form with its preset values and its controls named for a screen reader,
// edits that reach the store and come back (a switch's and a field's through the accessibility bus too), the
// order in which values are read (a switch or a field shows a value it falls back on without storing it), what
// showing a task does to it, the result views following what a run stores, the form's buttons on the real
// queue, revealing a finished file, the Settings tab with its masked command preview, the JSON editor opened
// over the pane and named for a screen reader, and all of it legible in both appearances.

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Badges/StatusBadge.h"
#include "ClipsteadShared/Views/Common/BusyIndicator.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Common/FileReveal.h"
#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Common/OpenWindowAction.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Task/AIClipListModel.h"
#include "ClipsteadShared/Views/Task/AIClipsListView.h"
#include "ClipsteadShared/Views/Task/JSONTextEditorView.h"
#include "ClipsteadShared/Views/Task/JobTaskView.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/JsonCodeEditor.h"
#include "ClipsteadShared/Views/Task/TaskFormRow.h"
#include "ClipsteadShared/Views/Task/TaskPropertyTableModel.h"
#include "ClipsteadShared/Views/Task/TaskSettingsTab.h"
#include "ClipsteadShared/Views/Task/TaskTab.h"
#include "ClipsteadShared/Views/Task/TextFilePreview.h"
#include "ClipsteadShared/Views/Task/TextFilePreviewModel.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidateListModel.h"
#include "ClipsteadShared/Views/Task/ThumbnailCellDelegate.h"
#include "ClipsteadShared/Views/Task/ThumbnailPickerView.h"
#include "ClipsteadShared/Views/Task/UIDefinition.h"
#include "support/AppStateFixture.h"
#include "support/FakeNativeAction.h"
#include "support/Legibility.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/ThumbnailCandidates.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// A task whose form holds `components` (a JSON array text).
std::shared_ptr<JobTask> formTask(const QString &components, const QString &properties = u"{}"_s,
                                  const QString &commandTemplate = {},
                                  const std::optional<QString> &nativeAction = std::nullopt)
{
    return std::make_shared<JobTask>(u"Form task"_s, QStringList(), QString(), properties, JobTaskStatus::Pending,
                                     QUuid::createUuid(), commandTemplate, u"{\"components\":"_s + components + u'}',
                                     nativeAction);
}

const QString executeButton = uR"({"type":"button","label":"Run","key":"execute_btn","action":"execute"})"_s;

// The task last in the job "Main Video Job" of the saved project "Film", shown in a task view inside a window
// that, like the job view's place for it, sets no size limits of its own (the offscreen platform warns about
// any window that does).
struct Shown
{
    std::shared_ptr<Project> project;
    std::shared_ptr<Job> job;
    std::shared_ptr<JobTask> task;
    std::unique_ptr<QWidget> window;
    JobTaskView *view = nullptr;

    TaskFormRow *row(const QString &name) const
    {
        for (TaskFormRow *row : view->taskTab()->rows()) {
            if (row->objectName() == name)
                return row;
        }
        return nullptr;
    }

    template<class Control>
    Control *control(const QString &rowName, const QString &name = {}) const
    {
        TaskFormRow *found = row(rowName);
        return found ? found->findChild<Control *>(name) : nullptr;
    }

    QPushButton *button(const QString &text) const { return qobject_cast<QPushButton *>(WidgetDriver::button(view, text)); }

    void showSettings() const { view->tabs()->setCurrentIndex(1); }
};

Shown show(AppStateFixture &fixture, const std::shared_ptr<JobTask> &task,
           const QList<std::shared_ptr<JobTask>> &before = {})
{
    Shown shown;
    shown.task = task;
    shown.job = job(u"Main Video Job"_s, QList(before) << task);
    shown.project = project(u"Film"_s, {shown.job});
    fixture.appState().setRootItems({AnyHierarchyItem(shown.project)});
    fixture.appState().saveProject(*shown.project);
    shown.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(shown.window.get());
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    shown.view = new JobTaskView(task, fixture.appState(), fixture.defaults(), shown.window.get());
    layout->addWidget(shown.view);
    shown.window->resize(720, 820);
    shown.window->show();
    if (!QTest::qWaitForWindowExposed(shown.window.get()))
        qWarning("the task view did not come on screen");
    return shown;
}

// The task as the store holds it now.
std::shared_ptr<JobTask> storedTask(AppStateFixture &fixture, const QUuid &id)
{
    for (const std::shared_ptr<Primitive> &item : fixture.persistence().loadAll()) {
        if (const auto stored = std::dynamic_pointer_cast<Project>(item)) {
            for (const std::shared_ptr<Job> &job : stored->jobs()) {
                for (const std::shared_ptr<JobTask> &task : job->tasks()) {
                    if (task->id() == id)
                        return task;
                }
            }
        }
    }
    return nullptr;
}

// What a row of the form shows: a field's text, a switch as "on" or "off", a menu's choice, a text's value,
// or the trim points as "start|end".
QString shownValue(const TaskFormRow *row)
{
    if (const auto *field = row->findChild<QLineEdit *>())
        return field->text();
    if (const auto *toggle = row->findChild<QCheckBox *>())
        return toggle->isChecked() ? u"on"_s : u"off"_s;
    if (const auto *menu = row->findChild<QComboBox *>())
        return menu->currentData().toString();
    if (const auto *value = row->findChild<QLabel *>(u"value"_s))
        return value->text();
    if (const auto *start = row->findChild<QLabel *>(u"start"_s))
        return start->text() + u'|' + row->findChild<QLabel *>(u"end"_s)->text();
    return {};
}

// Whether a row shows the result view its component names, as a run that stored nothing leaves it: a text
// preview of the preset file, or the hint of a thumbnail picker or a clip list.
bool showsItsResultView(const TaskFormRow *row, const QString &preset)
{
    switch (row->component().kind()) {
    case UIComponent::Kind::TextPreview: {
        const auto *preview = row->findChild<TextFilePreview *>();
        return preview && preview->model()->filePath() == preset;
    }
    case UIComponent::Kind::ThumbnailPicker: {
        const auto *picker = row->findChild<ThumbnailPickerView *>();
        return picker && picker->isVisible() && picker->model()->rowCount() == 0;
    }
    case UIComponent::Kind::ClipsList: {
        const auto *clips = row->findChild<AIClipsListView *>();
        return clips && clips->isVisible() && clips->model()->rowCount() == 0;
    }
    default:
        return false;
    }
}

// Writes `text` into a new file in `folder`; its path.
QString writtenFile(const QString &folder, const QString &name, const QByteArray &text)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// The clips text the clip finder stores from the AI's answer.
QString clipsText(const QStringList &titles)
{
    QJsonArray clips;
    int second = 0;
    for (const QString &title : titles) {
        const QString start = QTime(0, 0).addSecs(second).toString(u"HH:mm:ss.zzz"_s);
        second += 35;
        const QString end = QTime(0, 0).addSecs(second).toString(u"HH:mm:ss.zzz"_s);
        clips.append(QJsonObject{{u"title"_s, title},
                                 {u"description"_s, u"A moment of the talk that stands on its own."_s},
                                 {u"startTime"_s, start},
                                 {u"endTime"_s, end},
                                 {u"duration"_s, 35},
                                 {u"type"_s, clips.size() % 2 ? u"Highlight"_s : u"Shorts"_s}});
    }
    return QString::fromUtf8(QJsonDocument(clips).toJson(QJsonDocument::Compact));
}

QStringList clipTitles(const AIClipsListView &list)
{
    QStringList titles;
    for (const AIClip &clip : list.model()->clips())
        titles.append(clip.title);
    return titles;
}

// Commands run in the shadow folder, which must exist.
void useShadowFolder(AppStateFixture &fixture)
{
    const QString shadow = fixture.folder() + u"/shadow"_s;
    QDir().mkpath(shadow);
    fixture.defaults().set(u"shadowFolderPath"_s, shadow);
}

bool queueHolds(const JobTask &task)
{
    const BatchQueueManager &queue = BatchQueueManager::shared();
    const auto isTheTask = [&task](const QueuedCommand &command) { return command.task()->id() == task.id(); };
    return std::any_of(queue.pendingCommands().begin(), queue.pendingCommands().end(), isTheTask)
        || (queue.currentCommand() && isTheTask(*queue.currentCommand()));
}

bool queueIsIdle()
{
    const BatchQueueManager &queue = BatchQueueManager::shared();
    return queue.pendingCommands().isEmpty() && !queue.currentCommand();
}

}

class TestJobTaskView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(u"Fusion"_s);
    }
    void cleanup()
    {
        FileChooser::setImplementation({});
        FileReveal::setImplementation({});
        BatchQueueManager::shared().clearQueue();
    }

    void everyBuiltinFormShowsItsPresetValues_data();
    void everyBuiltinFormShowsItsPresetValues();
    void formsDrawWhatTheirDescriptionHolds_data();
    void formsDrawWhatTheirDescriptionHolds();
    void editsRoundTripThroughTheStore_data();
    void editsRoundTripThroughTheStore();
    void anEmptiedFieldShowsWhatTheTaskFallsBackOn();
    void aSwitchShowsWhatTheTaskFallsBackOnWithoutStoringIt();
    void aFieldShowsWhatTheTaskFallsBackOnWithoutStoringIt_data();
    void aFieldShowsWhatTheTaskFallsBackOnWithoutStoringIt();
    void captionsNameTheirControls();
    void readsComeFromThePanesSettings();
    void showingATaskTakesOverItsPredecessorsOutputAndSaves();
    void aTaskInNoProjectIsEditedInMemoryOnly();
    void paneFollowsTheTaskItsJobAndItsForm();
    void transcriptPreviewFollowsTheTasksFile();
    void thumbnailPickerShowsTheCandidatesAndStoresTheChoice();
    void clipListShowsTheStoredClips();

    void executeRunsTheTaskOnTheQueueWhileThePreviewHidesSecrets();
    void nativeButtonQueuesItsOwnAction_data();
    void nativeButtonQueuesItsOwnAction();
    void buttonsWithoutAnActionDoNothing_data();
    void buttonsWithoutAnActionDoNothing();
    void aQueuedTaskIsNotQueuedTwice();
    void finishedRunsRevealTheirFile_data();
    void finishedRunsRevealTheirFile();
    void trimmerButtonOpensTheTasksWindow();

    void settingsTabShowsCommandPropertiesAndId();
    void commandPreviewWithoutACommand_data();
    void commandPreviewWithoutACommand();
    void jsonEditorReplacesTheBagOnSaveOnly();

    void controlsAndTheStatusStandOutInBothAppearances();
    void greyedPropertiesCanBeReadInBothAppearances();
};

void TestJobTaskView::everyBuiltinFormShowsItsPresetValues_data()
{
    QTest::addColumn<int>("index");
    const QList<TaskTemplate> &templates = TaskTemplate::allTemplates();
    for (int i = 0; i < templates.size(); ++i)
        QTest::addRow("%02d %s", i, qPrintable(templates[i].name())) << i;
}

void TestJobTaskView::everyBuiltinFormShowsItsPresetValues()
{
    QFETCH(int, index);
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    const TaskTemplate &form = TaskTemplate::allTemplates().at(index);
    AppStateFixture fixture;
    const Shown shown = show(fixture, form.makeTask());

    const QJsonObject presets = QJsonDocument::fromJson(form.defaultPropertiesJSON().toUtf8()).object();
    QList<UIComponent> drawn = UIDefinition::uiComponents(form.uiDefinitionJSON());
    drawn.removeIf([](const UIComponent &component) { return component.kind() == UIComponent::Kind::Unknown; });
    QCOMPARE(shown.view->taskTab()->rows().size(), drawn.size());
    for (const UIComponent &component : std::as_const(drawn)) {
        const TaskFormRow *row = shown.row(component.type + u':' + component.key);
        QVERIFY2(row, qPrintable(component.id()));
        const QString preset = presets.value(component.key).toString();
        // A text preview of no file is drawn not at all.
        const bool isEmptyPreview = component.kind() == UIComponent::Kind::TextPreview && preset.isEmpty();
        QVERIFY2(row->isVisible() != isEmptyPreview, qPrintable(component.id()));
        switch (component.kind()) {
        case UIComponent::Kind::TextField:
            if (presets.contains(component.key))
                QCOMPARE(shownValue(row), preset);
            break;
        case UIComponent::Kind::Toggle:
            QCOMPARE(shownValue(row), component.isToggleOn(preset) ? u"on"_s : u"off"_s);
            break;
        case UIComponent::Kind::Picker:
            QCOMPARE(shownValue(row), preset);
            break;
        case UIComponent::Kind::VideoTrimmer:
            QCOMPARE(shownValue(row), u"00:00:00.000|End of File"_s);
            break;
        case UIComponent::Kind::Button: {
            const QPushButton *primary = shown.button(component.label);
            QVERIFY(primary && primary->isEnabled());
            break;
        }
        case UIComponent::Kind::TextPreview:
        case UIComponent::Kind::ThumbnailPicker:
        case UIComponent::Kind::ClipsList:
            QVERIFY2(showsItsResultView(row, preset), qPrintable(component.id()));
            break;
        default:
            break;
        }
    }

    // Every control a user works is named for a screen reader, its fields after their captions.
    QCOMPARE(Legibility::namelessControls(shown.view), QStringList());

    static const QStringList pictured = {u"Import from YouTube"_s, u"Transcribe"_s, u"Summarize with Gemini"_s,
                                         u"Top and Tail"_s, u"Publish to YouTube"_s};
    if (pictured.contains(form.name()))
        Screenshots::save(shown.view, u"task view"_s, form.name());
}

void TestJobTaskView::formsDrawWhatTheirDescriptionHolds_data()
{
    QTest::addColumn<QString>("uiDefinition");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("visibleRows");
    QTest::addColumn<bool>("saysNoConfiguration");

    const QString transcript = uR"({"components":[{"type":"textPreview","label":"Transcript","key":"transcript"}]})"_s;
    QTest::newRow("no description") << u"{}"_s << u"{}"_s << QStringList() << QStringList() << true;
    QTest::newRow("no components") << uR"({"components":[]})"_s << u"{}"_s << QStringList() << QStringList() << true;
    QTest::newRow("one component without a label")
        << uR"({"components":[{"type":"textField","label":"Model","key":"model"},{"type":"text","key":"x"}]})"_s
        << u"{}"_s << QStringList() << QStringList() << true;
    QTest::newRow("a text preview of no file only")
        << transcript << u"{}"_s << QStringList{u"textPreview:transcript"_s} << QStringList() << false;
    QTest::newRow("a text preview of a file")
        << transcript << uR"({"transcript":"/tmp/a.txt"})"_s << QStringList{u"textPreview:transcript"_s}
        << QStringList{u"textPreview:transcript"_s} << false;
    QTest::newRow("the result views, their label and key unused")
        << uR"({"components":[{"type":"thumbnailPicker","label":"","key":""},{"type":"clipsList","label":"","key":""}]})"_s
        << u"{}"_s << QStringList{u"thumbnailPicker:"_s, u"clipsList:"_s}
        << QStringList{u"thumbnailPicker:"_s, u"clipsList:"_s} << false;
    QTest::newRow("a type in the wrong letter case between others")
        << uR"({"components":[{"type":"text","label":"A","key":"a"},{"type":"TextField","label":"B","key":"b"},)"
           uR"({"type":"toggle","label":"C","key":"c"}]})"_s
        << u"{}"_s << QStringList{u"text:a"_s, u"toggle:c"_s} << QStringList{u"text:a"_s, u"toggle:c"_s} << false;
}

void TestJobTaskView::formsDrawWhatTheirDescriptionHolds()
{
    QFETCH(QString, uiDefinition);
    QFETCH(QString, properties);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, visibleRows);
    QFETCH(bool, saysNoConfiguration);

    AppStateFixture fixture;
    auto task = std::make_shared<JobTask>(u"Form task"_s, QStringList(), QString(), properties, JobTaskStatus::Pending,
                                          QUuid::createUuid(), QString(), uiDefinition);
    const Shown shown = show(fixture, task);

    QStringList made;
    QStringList drawn;
    for (const TaskFormRow *row : shown.view->taskTab()->rows()) {
        made.append(row->objectName());
        if (row->isVisible())
            drawn.append(row->objectName());
    }
    QCOMPARE(made, rows);
    QCOMPARE(drawn, visibleRows);
    QList<QLabel *> notes = shown.view->taskTab()->findChildren<QLabel *>();
    notes.removeIf([](const QLabel *label) { return label->text() != u"No configuration required for this task type."; });
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first()->isVisible(), saysNoConfiguration);
}

void TestJobTaskView::editsRoundTripThroughTheStore_data()
{
    QTest::addColumn<QString>("components");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("edited"); // the row the edit goes to
    // Typed text, or a text after "set-text " for one set through the accessibility bus, which types nothing; a
    // menu choice, a chosen file; for a switch a click, or "toggle action" for the accessibility bus's action,
    // which clicks nothing.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownRow"); // the row that shows the result
    QTest::addColumn<QString>("shown");

    const QString field = uR"({"type":"textField","label":"Max Line Width","key":"max_line_width"})"_s;
    QTest::newRow("text field, every keystroke")
        << u'[' + field + u']' << u"{}"_s << u"textField:max_line_width"_s << u"42"_s << u"max_line_width"_s
        << u"42"_s << u"textField:max_line_width"_s << u"42"_s;
    const QString toggle = uR"({"type":"toggle","label":"Exact Trim","key":"exact_trim"})"_s;
    QTest::newRow("toggle switched on") << u'[' + toggle + u']' << u"{}"_s << u"toggle:exact_trim"_s << QString()
                                        << u"exact_trim"_s << u"true"_s << u"toggle:exact_trim"_s << u"on"_s;
    QTest::newRow("toggle switched off keeps its key")
        << u'[' + toggle + u']' << uR"({"exact_trim": "true"})"_s << u"toggle:exact_trim"_s << QString()
        << u"exact_trim"_s << QString() << u"toggle:exact_trim"_s << u"off"_s;
    QTest::newRow("toggle with values of its own")
        << uR"([{"type":"toggle","label":"Top","key":"is_clip_top","onValue":"yes","offValue":"no"}])"_s
        << uR"({"is_clip_top": "yes"})"_s << u"toggle:is_clip_top"_s << QString() << u"is_clip_top"_s << u"no"_s
        << u"toggle:is_clip_top"_s << u"off"_s;
    // Top and Tail's switch, as a screen reader clears it.
    const QString exactTrim =
        uR"({"type":"toggle","label":"Exact Trim","key":"exact_trim","onValue":"true","offValue":""})"_s;
    QTest::newRow("toggle cleared through the accessibility bus")
        << u'[' + exactTrim + u']' << uR"({"exact_trim": "true"})"_s << u"toggle:exact_trim"_s << u"toggle action"_s
        << u"exact_trim"_s << QString() << u"toggle:exact_trim"_s << u"off"_s;
    QTest::newRow("toggle switched on through the accessibility bus")
        << uR"([{"type":"toggle","label":"Top","key":"is_clip_top","onValue":"yes","offValue":"no"}])"_s
        << uR"({"is_clip_top": "no"})"_s << u"toggle:is_clip_top"_s << u"toggle action"_s << u"is_clip_top"_s
        << u"yes"_s << u"toggle:is_clip_top"_s << u"on"_s;
    QTest::newRow("picker")
        << uR"([{"type":"picker","label":"Privacy Status","key":"privacy","options":[{"label":"Public","value":"public"},)"
           uR"({"label":"Private","value":"private"}]}])"_s
        << uR"({"privacy": "nobody"})"_s << u"picker:privacy"_s << u"Private"_s << u"privacy"_s << u"private"_s
        << u"picker:privacy"_s << u"private"_s;
    const QString filePicker = uR"({"type":"filePicker","label":"Reference Audio","key":"cs_ref_audio"})"_s;
    QTest::newRow("file picker, typed") << u'[' + filePicker + u']' << u"{}"_s << u"filePicker:cs_ref_audio"_s
                                        << u"/music/voice.wav"_s << u"cs_ref_audio"_s << u"/music/voice.wav"_s
                                        << u"filePicker:cs_ref_audio"_s << u"/music/voice.wav"_s;
    QTest::newRow("file picker, browsed") << u'[' + filePicker + u']' << u"{}"_s << u"filePicker:cs_ref_audio"_s
                                          << u"Browse..."_s << u"cs_ref_audio"_s << u"/chosen/take 2.wav"_s
                                          << u"filePicker:cs_ref_audio"_s << u"/chosen/take 2.wav"_s;
    // Top and Tail's and Burn-in Captions' fields, as a screen reader fills them in.
    QTest::newRow("start timestamp set through the accessibility bus")
        << uR"([{"type":"textField","label":"Start Timestamp","key":"cs_start"}])"_s << u"{}"_s
        << u"textField:cs_start"_s << u"set-text 00:00:10.000"_s << u"cs_start"_s << u"00:00:10.000"_s
        << u"textField:cs_start"_s << u"00:00:10.000"_s;
    QTest::newRow("banner text replaced through the accessibility bus")
        << uR"([{"type":"textField","label":"Banner Text","key":"banner_text"}])"_s
        << uR"({"banner_text": "Old title"})"_s << u"textField:banner_text"_s << u"set-text New title"_s
        << u"banner_text"_s << u"New title"_s << u"textField:banner_text"_s << u"New title"_s;
    QTest::newRow("file picker set through the accessibility bus")
        << u'[' + filePicker + u']' << u"{}"_s << u"filePicker:cs_ref_audio"_s << u"set-text /music/reader.wav"_s
        << u"cs_ref_audio"_s << u"/music/reader.wav"_s << u"filePicker:cs_ref_audio"_s << u"/music/reader.wav"_s;
    QTest::newRow("trim points read out as they are typed")
        << uR"([{"type":"textField","label":"Start","key":"cs_start"},{"type":"videoTrimmer","label":"Trim","key":"trimmer"}])"_s
        << u"{}"_s << u"textField:cs_start"_s << u"00:01:00.000"_s << u"cs_start"_s << u"00:01:00.000"_s
        << u"videoTrimmer:trimmer"_s << u"00:01:00.000|End of File"_s;
    QTest::newRow("read-only text shows what a field wrote")
        << uR"([{"type":"textField","label":"Summary","key":"cs_summary"},{"type":"text","label":"Out","key":"cs_summary"}])"_s
        << u"{}"_s << u"textField:cs_summary"_s << u"A <b>bold</b> claim"_s << u"cs_summary"_s
        << u"A <b>bold</b> claim"_s << u"text:cs_summary"_s << u"A <b>bold</b> claim"_s;
}

void TestJobTaskView::editsRoundTripThroughTheStore()
{
    QFETCH(QString, components);
    QFETCH(QString, properties);
    QFETCH(QString, edited);
    QFETCH(QString, input);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shownRow);
    QFETCH(QString, shown);

    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(components, properties));
    TaskFormRow *row = pane.row(edited);
    QVERIFY(row);
    if (input == u"Browse...") {
        FileChooser::setImplementation([&stored](QWidget *, const FileChooser::Request &request, FileChooser::Answer answer) {
            QCOMPARE(request.kind, FileChooser::Kind::openFile);
            answer(stored);
        });
        WidgetDriver::click(WidgetDriver::button(row, input));
    } else if (const QString setText = u"set-text "_s; input.startsWith(setText)) {
        QVERIFY(WidgetDriver::setAccessibleText(row->findChild<QLineEdit *>(), input.sliced(setText.size())));
    } else if (auto *field = row->findChild<QLineEdit *>()) {
        for (qsizetype typed = 1; typed <= input.size(); ++typed) {
            QTest::keyClick(field, input.at(typed - 1).toLatin1());
            // Every keystroke is in the store at once.
            QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(key), input.left(typed));
        }
    } else if (auto *toggle = row->findChild<QCheckBox *>()) {
        if (input.isEmpty())
            QTest::mouseClick(toggle, Qt::LeftButton);
        else
            QVERIFY(WidgetDriver::doAccessibleAction(toggle, QAccessibleActionInterface::toggleAction()));
    } else if (auto *menu = row->findChild<QComboBox *>()) {
        menu->setCurrentIndex(-1);
        QTest::keyClick(menu, Qt::Key_Down);
        for (int i = 0; menu->currentText() != input && i < menu->count(); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
    }

    QCOMPARE(pane.task->property<QString>(key), stored);
    QCOMPARE(shownValue(pane.row(shownRow)), shown);

    // The store gives the value back to a new pane.
    const std::shared_ptr<JobTask> reloaded = storedTask(fixture, pane.task->id());
    QVERIFY(reloaded);
    QCOMPARE(reloaded->property<QString>(key), stored);
    const Shown again = show(fixture, reloaded);
    QCOMPARE(shownValue(again.row(shownRow)), shown);
}

void TestJobTaskView::anEmptiedFieldShowsWhatTheTaskFallsBackOn()
{
    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(uR"([{"type":"textField","label":"Banner","key":"banner_text"}])"_s,
                                              uR"({"banner_text": "Own title"})"_s));
    pane.job->setProperty(u"Job title"_s, u"banner_text"_s);
    auto *field = pane.control<QLineEdit>(u"textField:banner_text"_s);
    QCOMPARE(field->text(), u"Own title"_s);

    WidgetDriver::typeText(field, QString());

    // The task keeps its own empty value; the field shows the job's, as the engine would use it.
    QCOMPARE(pane.task->property<QString>(u"banner_text"_s), QString());
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"banner_text"_s), QString());
    QCOMPARE(field->text(), u"Job title"_s);
    QCOMPARE(pane.view->model().propertyValue(u"banner_text"_s), u"Job title"_s);
}

void TestJobTaskView::aSwitchShowsWhatTheTaskFallsBackOnWithoutStoringIt()
{
    AppStateFixture fixture;
    const Shown pane =
        show(fixture, formTask(uR"([{"type":"toggle","label":"Exact Trim","key":"exact_trim","offValue":"no"}])"_s));
    auto *toggle = pane.control<QCheckBox>(u"toggle:exact_trim"_s);
    QVERIFY(!toggle->isChecked());

    // The switch follows the job's value and the project's, and writes neither into the task.
    pane.job->setProperty(u"true"_s, u"exact_trim"_s);
    QVERIFY(toggle->isChecked());
    pane.job->removeProperty(u"exact_trim"_s);
    pane.project->setProperty(u"true"_s, u"exact_trim"_s);
    QVERIFY(toggle->isChecked());
    pane.project->setProperty(u"no"_s, u"exact_trim"_s);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(pane.task->property<QString>(u"exact_trim"_s), std::nullopt);
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"exact_trim"_s), std::nullopt);

    // What the user switches is the task's own.
    QVERIFY(WidgetDriver::doAccessibleAction(toggle, QAccessibleActionInterface::toggleAction()));
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"exact_trim"_s), u"true"_s);
}

void TestJobTaskView::aFieldShowsWhatTheTaskFallsBackOnWithoutStoringIt_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("text field") << "textField";
    QTest::newRow("file picker") << "filePicker";
}

void TestJobTaskView::aFieldShowsWhatTheTaskFallsBackOnWithoutStoringIt()
{
    QFETCH(QString, type);
    AppStateFixture fixture;
    const Shown pane =
        show(fixture, formTask(uR"([{"type":"%1","label":"Banner Text","key":"banner_text"}])"_s.arg(type)));
    auto *field = pane.control<QLineEdit>(type + u":banner_text"_s);
    QVERIFY(field);
    QCOMPARE(field->text(), QString());

    // The field follows the job's value and the project's, and writes neither into the task.
    pane.job->setProperty(u"Job title"_s, u"banner_text"_s);
    QCOMPARE(field->text(), u"Job title"_s);
    pane.job->removeProperty(u"banner_text"_s);
    pane.project->setProperty(u"Project title"_s, u"banner_text"_s);
    QCOMPARE(field->text(), u"Project title"_s);
    QCOMPARE(pane.task->property<QString>(u"banner_text"_s), std::nullopt);
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"banner_text"_s), std::nullopt);

    // What the user sets is the task's own.
    QVERIFY(WidgetDriver::setAccessibleText(field, u"Own title"_s));
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"banner_text"_s), u"Own title"_s);
    QCOMPARE(field->text(), u"Own title"_s);
}

void TestJobTaskView::captionsNameTheirControls()
{
    AppStateFixture fixture;
    const Shown pane = show(
        fixture, formTask(uR"([{"type":"textField","label":"Start & End","key":"range"},)"
                          uR"({"type":"picker","label":"Privacy Status","key":"privacy"},)"
                          uR"({"type":"filePicker","label":"Reference Audio","key":"cs_ref_audio"}])"_s));
    struct Captioned
    {
        QWidget *control;
        QString label;
        // The accessibility layer looks for a control's label beside it; a file's entry shares a box of its
        // own with its Browse button.
        bool labelledBeside;
    };
    const Captioned controls[] = {{pane.control<QLineEdit>(u"textField:range"_s), u"Start & End"_s, true},
                                  {pane.control<QComboBox>(u"picker:privacy"_s), u"Privacy Status"_s, true},
                                  {pane.control<QLineEdit>(u"filePicker:cs_ref_audio"_s), u"Reference Audio"_s, false}};
    for (const auto &[control, label, labelledBeside] : controls) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QCOMPARE(accessible->text(QAccessible::Name), label);
        if (!labelledBeside)
            continue;
        // Its caption is its label on the accessibility bus too, an ampersand in it a character, not the mark
        // of a keyboard shortcut.
        const QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> labels =
            accessible->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), label.toUpper());
    }
}

void TestJobTaskView::readsComeFromThePanesSettings()
{
    AppStateFixture fixture;
    UserDefaults &defaults = fixture.defaults();
    const Shown pane = show(fixture, formTask(uR"([{"type":"textField","label":"Model","key":"grokModel"}])"_s));
    const JobTaskViewModel &model = pane.view->model();

    const QStringList paneKeys = {u"ytDlpPath"_s,  u"ffmpegPath"_s,  u"ffprobePath"_s, u"denoPath"_s,
                                  u"whisperPath"_s, u"shadowFolderPath"_s, u"publishFolderPath"_s,
                                  u"spotifyClientID"_s, u"spotifyClientSecret"_s, u"geminiAPIKey"_s,
                                  u"geminiModel"_s, u"grokAPIKey"_s, u"grokModel"_s, u"fxUpscalePath"_s,
                                  u"use_cookies"_s};
    QStringList keys = model.settingsMap().values.keys();
    keys.sort();
    QStringList expected = paneKeys;
    expected.sort();
    QCOMPARE(keys, expected);
    // One table of defaults serves the pane and a run alike.
    QCOMPARE(model.propertyValue(u"ffmpegPath"_s), SettingsDefaults::defaultValue(u"ffmpegPath"_s).toString());
    QCOMPARE(model.propertyValue(u"shadowFolderPath"_s), fixture.appState().shadowFolderPath());
    // A run's other settings are not the pane's.
    defaults.set(u"googleClientID"_s, u"client-1"_s);
    QCOMPARE(model.propertyValue(u"googleClientID"_s), QString());

    QCOMPARE(model.propertyValue(u"use_cookies"_s), QString());
    defaults.set(u"use_cookies"_s, true);
    QCOMPARE(model.propertyValue(u"use_cookies"_s), u"--cookies-from-browser chrome"_s);

    auto *field = pane.control<QLineEdit>(u"textField:grokModel"_s);
    QCOMPARE(field->text(), SettingsDefaults::defaultValue(u"grokModel"_s).toString());
    defaults.set(u"grokModel"_s, u"grok-5"_s);
    QCOMPARE(field->text(), u"grok-5"_s);
}

void TestJobTaskView::showingATaskTakesOverItsPredecessorsOutputAndSaves()
{
    AppStateFixture fixture;
    const auto first = task(u"Import"_s);
    first->setProperty(u"/media/source.mp4"_s, u"cs_shadow_file"_s);
    first->setProperty(u"00:00:05.000"_s, u"cs_start"_s);
    const auto second = formTask(u"[]"_s);
    const auto third = formTask(u"[]"_s);
    third->setProperty(u"/media/cut.mp4"_s, u"cs_shadow_file"_s);
    const Shown pane = show(fixture, second, {first});
    pane.job->setTasks({first, second, third});
    third->setParentJob(pane.job);

    QCOMPARE(second->property<QString>(u"cs_input_file"_s), u"/media/source.mp4"_s);
    QCOMPARE(second->property<QString>(u"cs_start"_s), u"00:00:05.000"_s);
    QCOMPARE(storedTask(fixture, second->id())->property<QString>(u"cs_input_file"_s), u"/media/source.mp4"_s);

    // A later task is wired to the one before it too, whatever that one's own output.
    JobTaskView thirdPane(third, fixture.appState(), fixture.defaults());
    thirdPane.show();
    QCOMPARE(third->property<QString>(u"cs_input_file"_s), u"/media/source.mp4"_s);
    QCOMPARE(storedTask(fixture, third->id())->property<QString>(u"cs_input_file"_s), u"/media/source.mp4"_s);

    // The first task takes over nothing, but showing it saves its project all the same.
    first->setProperty(u"unsaved"_s, u"note"_s);
    JobTaskView firstPane(first, fixture.appState(), fixture.defaults());
    firstPane.show();
    QCOMPARE(first->property<QString>(u"cs_input_file"_s), std::nullopt);
    QCOMPARE(storedTask(fixture, first->id())->property<QString>(u"note"_s), u"unsaved"_s);
}

void TestJobTaskView::aTaskInNoProjectIsEditedInMemoryOnly()
{
    AppStateFixture fixture;
    const auto loose = formTask(uR"([{"type":"textField","label":"Model","key":"model"}])"_s);
    const auto looseJob = job(u"Loose"_s, {loose});
    JobTaskView pane(loose, fixture.appState(), fixture.defaults());
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    auto *field = pane.taskTab()->rows().first()->findChild<QLineEdit *>();
    WidgetDriver::typeText(field, u"tiny"_s);

    QCOMPARE(loose->property<QString>(u"model"_s), u"tiny"_s);
    QVERIFY(fixture.persistence().loadAll().isEmpty());
    // Lines land in the order they were logged: once this one is in, so is every line the edit logged.
    fixture.logger().info(u"after the edit"_s);
    QTRY_VERIFY(fixture.logged().contains(u"[INFO] after the edit"_s));
    for (const QString &line : fixture.logged())
        QVERIFY2(!line.startsWith(u"[ERROR]"), qPrintable(line));
}

void TestJobTaskView::paneFollowsTheTaskItsJobAndItsForm()
{
    AppStateFixture fixture;
    const Shown pane = show(
        fixture, formTask(u"[{\"type\":\"textField\",\"label\":\"Model\",\"key\":\"model\"},"_s + executeButton + u']',
                          {}, u"echo done"_s));
    auto *field = pane.control<QLineEdit>(u"textField:model"_s);
    QPushButton *run = pane.button(u"Run"_s);
    const QWidget *processing = pane.view->findChild<QLabel *>(u"processingText"_s)->parentWidget();
    // The status beside the heading is the badge of the task rows.
    const auto *status = pane.view->taskTab()->findChild<StatusBadge *>();
    QVERIFY(status && status->isVisible());
    QCOMPARE(status->status(), JobTaskStatus::Pending);
    QVERIFY(!processing->isVisible());

    pane.task->setProperty(u"large-v3"_s, u"model"_s);
    QCOMPARE(field->text(), u"large-v3"_s);
    pane.task->removeProperty(u"model"_s);
    pane.job->setProperty(u"from the job"_s, u"model"_s);
    QCOMPARE(field->text(), u"from the job"_s);
    pane.project->setProperty(u"from the project"_s, u"model"_s);
    pane.job->removeProperty(u"model"_s);
    QCOMPARE(field->text(), u"from the project"_s);

    pane.task->setStatus(JobTaskStatus::Processing);
    QVERIFY(processing->isVisible());
    QCOMPARE(status->status(), JobTaskStatus::Processing);
    QVERIFY(!run->isEnabled());
    Screenshots::save(pane.view, u"task view"_s, u"processing"_s);
    pane.task->setStatus(JobTaskStatus::Ready);
    QVERIFY(!processing->isVisible());
    QVERIFY(run->isEnabled());

    // A new form replaces the controls; an empty one says so.
    pane.task->setUiDefinition(uR"({"components":[{"type":"toggle","label":"Skip","key":"is_disabled"}]})"_s);
    QCOMPARE(pane.view->taskTab()->rows().size(), 1);
    QCOMPARE(pane.view->taskTab()->rows().first()->objectName(), u"toggle:is_disabled"_s);
    pane.task->setUiDefinition(u"{}"_s);
    QVERIFY(pane.view->taskTab()->rows().isEmpty());
}

void TestJobTaskView::transcriptPreviewFollowsTheTasksFile()
{
    AppStateFixture fixture;
    const QByteArray transcript = "Welcome to the show.\nToday we talk about cutting video on Linux.\n"
                                  "Our guest has edited three films with nothing but a terminal.\n";
    const QString first = writtenFile(fixture.folder(), u"talk.txt"_s, transcript);
    const auto transcribe = TaskTemplate::named(u"Transcribe"_s)->makeTask();
    transcribe->setStatus(JobTaskStatus::Completed);
    transcribe->setProperty(first, u"cs_transcript_txt"_s);
    const Shown pane = show(fixture, transcribe);
    TaskFormRow *row = pane.row(u"textPreview:cs_transcript_txt"_s);
    QVERIFY(row && row->isVisible());
    QVERIFY(row->findChild<QLabel *>() && row->findChild<QLabel *>()->text() == u"FULL TRANSCRIPT"_s);
    auto *preview = row->findChild<TextFilePreview *>();
    QVERIFY(preview);

    QTRY_COMPARE(preview->currentPage(), preview->textView());
    QCOMPARE(preview->textView()->toPlainText(), QString::fromUtf8(transcript));
    QVERIFY(preview->height() >= 100 && preview->height() <= 300);
    Screenshots::save(pane.view, u"task view"_s, u"transcript"_s);

    // A run that writes another transcript shows it at once; a reset that removes it hides the row.
    const QString second = writtenFile(fixture.folder(), u"talk-2.txt"_s, "A second take.\n");
    transcribe->setProperty(second, u"cs_transcript_txt"_s);
    QTRY_COMPARE(preview->textView()->toPlainText(), u"A second take.\n"_s);
    transcribe->removeProperty(u"cs_transcript_txt"_s);
    QVERIFY(!row->isVisible());
}

void TestJobTaskView::thumbnailPickerShowsTheCandidatesAndStoresTheChoice()
{
    AppStateFixture fixture;
    const QStringList frames = ThumbnailCandidates::writeFrames(fixture.folder());
    QCOMPARE(frames.size(), 4);
    const auto search = TaskTemplate::named(u"Find AI Thumbnail"_s)->makeTask();
    search->setStatus(JobTaskStatus::Completed);
    search->setProperty(u"complete"_s, u"cs_thumb_status"_s);
    search->setProperty(
        ThumbnailCandidates::text({{frames[0], 8.5}, {frames[1], u"9"_s}, {frames[2], u"7"_s}, {frames[3], 6}}),
        u"cs_thumbnail_candidates"_s);
    // The user chose the third frame before; showing the task keeps that choice.
    search->setProperty(frames[2], u"cs_thumb_path"_s);
    const Shown pane = show(fixture, search);
    auto *picker = pane.control<ThumbnailPickerView>(u"thumbnailPicker:thumb_picker"_s);
    QVERIFY(picker && picker->isVisible());
    QCOMPARE(picker->model()->rowCount(), 4);
    QTest::qWait(20);
    QCOMPARE(picker->model()->selectedPath(), frames[2]);
    QVERIFY(picker->model()->index(2).data(ThumbnailCandidateListModel::IsSelectedRole).toBool());
    QCOMPARE(search->property<QString>(u"cs_thumb_path"_s), frames[2]);
    QTRY_COMPARE(picker->grid()->height(), picker->grid()->sizeHint().height());
    Screenshots::save(pane.view, u"task view"_s, u"thumbnail candidates"_s);

    // A click chooses a frame: the task holds it, and so does the store.
    const QRect firstFrame =
        ThumbnailCellDelegate::frameRect(picker->grid()->visualRect(picker->model()->index(0)));
    QTest::mouseClick(picker->grid()->viewport(), Qt::LeftButton, {}, firstFrame.center());
    QTRY_COMPARE(search->property<QString>(u"cs_thumb_path"_s), frames[0]);
    QCOMPARE(picker->model()->selectedPath(), frames[0]);
    const std::shared_ptr<JobTask> reloaded = storedTask(fixture, search->id());
    QVERIFY(reloaded);
    QCOMPARE(reloaded->property<QString>(u"cs_thumb_path"_s), frames[0]);

    // A new run brings other frames: the old choice names none of them, so the best of them is chosen.
    search->setProperty(ThumbnailCandidates::text({{frames[1], u"5"_s}, {frames[3], u"9.5"_s}}),
                        u"cs_thumbnail_candidates"_s);
    QCOMPARE(picker->model()->rowCount(), 2);
    QTRY_COMPARE(search->property<QString>(u"cs_thumb_path"_s), frames[3]);
    QCOMPARE(storedTask(fixture, search->id())->property<QString>(u"cs_thumb_path"_s), frames[3]);
}

void TestJobTaskView::clipListShowsTheStoredClips()
{
    AppStateFixture fixture;
    const auto finder = TaskTemplate::named(u"AI Clips"_s)->makeTask();
    finder->setStatus(JobTaskStatus::Completed);
    const QStringList found = {u"The Terminal Editor"_s, u"Why Keyframes Matter"_s, u"A Cut in One Line"_s};
    finder->setProperty(clipsText(found), u"cs_clips"_s);
    const Shown pane = show(fixture, finder);
    auto *list = pane.control<AIClipsListView>(u"clipsList:cs_clips"_s);
    QVERIFY(list && list->list()->isVisible());
    QCOMPARE(clipTitles(*list), found);
    QTRY_COMPARE(list->list()->height(), list->list()->sizeHint().height());
    Screenshots::save(pane.view, u"task view"_s, u"clips"_s);

    // Another run's answer replaces the clips; a reset that removes them shows the hint.
    finder->setProperty(clipsText({u"Only One Left"_s}), u"cs_clips"_s);
    QCOMPARE(clipTitles(*list), QStringList{u"Only One Left"_s});
    finder->removeProperty(u"cs_clips"_s);
    QVERIFY(!list->list()->isVisible());
}

void TestJobTaskView::executeRunsTheTaskOnTheQueueWhileThePreviewHidesSecrets()
{
    AppStateFixture fixture;
    useShadowFolder(fixture);
    const QString secret = u"xai-Run'Secret$1"_s;
    QVERIFY(fixture.defaults().set(u"grokAPIKey"_s, secret));
    const auto removeSecret = qScopeGuard([&fixture] { fixture.defaults().remove(u"grokAPIKey"_s); });
    const auto later = task(u"Later"_s, JobTaskStatus::Completed);
    const Shown pane = show(fixture, formTask(u'[' + executeButton + u']', {},
                                              uR"(printf '{"seen": "%s"}\n' '{{grokAPIKey}}')"_s));
    pane.job->setTasks({pane.task, later});
    later->setParentJob(pane.job);

    pane.showSettings();
    const QString preview = pane.view->settingsTab()->commandPreviewText();
    QVERIFY2(preview.contains(u"••••••"_s) && !preview.contains(u"Secret"_s), qPrintable(preview));
    pane.view->tabs()->setCurrentIndex(0);

    WidgetDriver::click(pane.button(u"Run"_s));
    QCOMPARE(later->status(), JobTaskStatus::Pending);
    QTRY_COMPARE_WITH_TIMEOUT(pane.task->status(), JobTaskStatus::Completed, 30000);
    QTRY_VERIFY(queueIsIdle());

    // The command that ran held the real value; the command as logged did not.
    QCOMPARE(pane.task->property<QString>(u"seen"_s), secret);
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"seen"_s), secret);
    QStringList commandLines = ConsoleLogger::shared().logMessages().split(u'\n');
    commandLines.removeIf([](const QString &line) { return !line.contains(u"printf"_s); });
    QVERIFY(!commandLines.isEmpty());
    for (const QString &line : std::as_const(commandLines))
        QVERIFY2(line.contains(u"••••••"_s) && !line.contains(u"Secret"_s), qPrintable(line));
    pane.showSettings();
    QVERIFY(!pane.view->settingsTab()->commandPreviewText().contains(u"Secret"_s));
}

void TestJobTaskView::nativeButtonQueuesItsOwnAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("an action that succeeds") << u"mark_completed"_s << JobTaskStatus::Completed << QString();
    QTest::newRow("an action nobody knows")
        << u"no_such_action"_s << JobTaskStatus::Error << u"Unknown native action: no_such_action"_s;
}

void TestJobTaskView::nativeButtonQueuesItsOwnAction()
{
    QFETCH(QString, action);
    QFETCH(JobTaskStatus, status);
    QFETCH(QString, error);

    AppStateFixture fixture;
    // Switched off, failed before, and with an action of its own: the button's action runs regardless.
    const auto native = formTask(
        uR"([{"type":"button","label":"Center","key":"autocrop_btn","action":"execute_native","nativeAction":")"_s
            + action + uR"("}])"_s,
        uR"({"is_disabled": "true", "error": "earlier failure"})"_s, {}, u"gemini_summarize"_s);
    native->setStatus(JobTaskStatus::Error);
    const auto later = task(u"Later"_s, JobTaskStatus::Completed);
    const Shown pane = show(fixture, native);
    pane.job->setTasks({native, later});
    later->setParentJob(pane.job);
    QPushButton *center = pane.button(u"Center"_s);
    QVERIFY(!center->icon().isNull());

    WidgetDriver::click(center);
    const QString enqueued = u"Enqueuing native action: "_s + action + u" for task: Form task"_s;
    QTRY_VERIFY(ConsoleLogger::shared().logMessages().contains(enqueued));
    QTRY_COMPARE_WITH_TIMEOUT(native->status(), status, 30000);
    QTRY_VERIFY(queueIsIdle());
    if (error.isEmpty())
        QCOMPARE(native->property<QString>(u"error"_s), std::nullopt);
    else
        QVERIFY2(native->property<QString>(u"error"_s).value_or(QString()).contains(error),
                 qPrintable(native->property<QString>(u"error"_s).value_or(QString())));
    // The native route leaves the rest of the job alone.
    QCOMPARE(later->status(), JobTaskStatus::Completed);
}

void TestJobTaskView::buttonsWithoutAnActionDoNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("hasIcon");

    QTest::newRow("no action") << uR"({"type":"button","label":"Go","key":"b"})"_s << false;
    QTest::newRow("null action") << uR"({"type":"button","label":"Go","key":"b","action":null})"_s << false;
    QTest::newRow("an action nobody knows") << uR"({"type":"button","label":"Go","key":"b","action":"launch"})"_s
                                            << false;
    QTest::newRow("native without an action to run")
        << uR"({"type":"button","label":"Go","key":"b","action":"execute_native"})"_s << true;
}

void TestJobTaskView::buttonsWithoutAnActionDoNothing()
{
    QFETCH(QString, button);
    QFETCH(bool, hasIcon);

    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(u'[' + button + u']', uR"({"error": "kept"})"_s, u"echo never"_s));
    pane.task->setStatus(JobTaskStatus::Error);
    const QString before = pane.task->propertiesJSON();
    QPushButton *go = pane.button(u"Go"_s);
    QCOMPARE(!go->icon().isNull(), hasIcon);

    WidgetDriver::click(go);
    QCOMPARE(pane.task->status(), JobTaskStatus::Error);
    QCOMPARE(pane.task->propertiesJSON(), before);
    QVERIFY(!queueHolds(*pane.task));
}

void TestJobTaskView::aQueuedTaskIsNotQueuedTwice()
{
    AppStateFixture fixture;
    useShadowFolder(fixture);
    FakeNativeAction blocker;
    const auto other = task(u"Blocker"_s);
    BatchQueueManager::shared().enqueue(QueuedCommand::native(
        other, ConsoleLogger::shared(), blocker.action(), [](CommandResult) -> QCoro::Task<> { co_return; }));
    QTRY_VERIFY(blocker.isRunning());
    const Shown pane = show(fixture, formTask(u'[' + executeButton + u']', {}, u"echo done"_s));
    QPushButton *run = pane.button(u"Run"_s);

    WidgetDriver::click(run);
    QCOMPARE(pane.task->status(), JobTaskStatus::Ready);
    QVERIFY(run->isEnabled());
    WidgetDriver::click(run);
    const QList<QueuedCommand> &pending = BatchQueueManager::shared().pendingCommands();
    QCOMPARE(std::count_if(pending.begin(), pending.end(),
                           [&pane](const QueuedCommand &command) { return command.task()->id() == pane.task->id(); }),
             1);

    blocker.succeed(u"{}"_s);
    QTRY_COMPARE_WITH_TIMEOUT(pane.task->status(), JobTaskStatus::Completed, 30000);
}

void TestJobTaskView::finishedRunsRevealTheirFile_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("properties"); // "FILE" stands for a file that exists, "GONE" for one that does not
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QString>("revealed"); // "" for no button, "alert" for the missing-file alert

    const QString native = uR"({"type":"button","label":"Run","key":"b","action":"execute_native","nativeAction":"x"})"_s;
    QTest::newRow("the output file") << executeButton << uR"({"cs_shadow_file": "FILE"})"_s << JobTaskStatus::Completed
                                     << u"FILE"_s;
    QTest::newRow("the file its finder key names")
        << executeButton << uR"({"_finder_key": "cs_thumb_path", "cs_thumb_path": "FILE", "cs_shadow_file": "/x.mp4"})"_s
        << JobTaskStatus::Completed << u"FILE"_s;
    QTest::newRow("a file that is gone") << executeButton << uR"({"cs_shadow_file": "GONE"})"_s
                                         << JobTaskStatus::Completed << u"alert"_s;
    QTest::newRow("no output") << executeButton << uR"({"cs_shadow_file": ""})"_s << JobTaskStatus::Completed
                               << QString();
    QTest::newRow("the finder key names nothing set")
        << executeButton << uR"({"_finder_key": "cs_final_path", "cs_shadow_file": "FILE"})"_s
        << JobTaskStatus::Completed << QString();
    QTest::newRow("not finished") << executeButton << uR"({"cs_shadow_file": "FILE"})"_s << JobTaskStatus::Ready
                                  << QString();
    QTest::newRow("a native button") << native << uR"({"cs_shadow_file": "FILE"})"_s << JobTaskStatus::Completed
                                     << QString();
}

void TestJobTaskView::finishedRunsRevealTheirFile()
{
    QFETCH(QString, button);
    QFETCH(QString, properties);
    QFETCH(JobTaskStatus, status);
    QFETCH(QString, revealed);

    AppStateFixture fixture;
    const QString file = fixture.folder() + u"/thumb <1>.jpg"_s;
    QFile made(file);
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    const QString gone = fixture.folder() + u"/deleted.mp4"_s;
    properties.replace(u"FILE"_s, file).replace(u"GONE"_s, gone);
    QStringList reveals;
    FileReveal::setImplementation([&reveals](const QString &path) { reveals.append(path); });

    const Shown pane = show(fixture, formTask(u'[' + button + u']', properties));
    pane.task->setStatus(status);
    QPushButton *reveal = pane.button(u"Show in Folder"_s);
    QCOMPARE(reveal != nullptr, !revealed.isEmpty());
    if (!reveal)
        return;
    QCOMPARE(reveal->toolTip(), u"Open the folder and select the processed file"_s);
    if (revealed == u"FILE")
        Screenshots::save(pane.view, u"task view"_s, u"completed"_s);

    WidgetDriver::click(reveal);
    if (revealed == u"FILE") {
        QCOMPARE(reveals, QStringList{file});
        QVERIFY(!pane.view->fileMissingAlert());
        return;
    }
    QVERIFY(reveals.isEmpty());
    QMessageBox *alert = pane.view->fileMissingAlert();
    QVERIFY(alert && alert->isVisible());
    QCOMPARE(alert->windowTitle(), u"File Not Found"_s);
    QCOMPARE(alert->text(),
             u"The processed file is missing from your disk:\n\n"_s + gone + u"\n\nYou may need to run this task again."_s);
    QCOMPARE(alert->buttons().size(), 1);
    WidgetDriver::click(alert->button(QMessageBox::Ok));
    QTRY_VERIFY(!pane.view->fileMissingAlert());
}

void TestJobTaskView::trimmerButtonOpensTheTasksWindow()
{
    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(uR"([{"type":"videoTrimmer","label":"Visual Trimmer","key":"trimmer"}])"_s));
    QStringList opened;
    const QMetaObject::Connection listening = connect(
        &OpenWindowAction::shared(), &OpenWindowAction::requested, this,
        [&opened](const QString &identifier, const std::optional<QUuid> &value) {
            opened.append(identifier + u' ' + (value ? value->toString(QUuid::WithoutBraces) : u"none"_s));
        });
    const auto stopListening = qScopeGuard([listening] { disconnect(listening); });

    WidgetDriver::click(pane.button(u"Visual Trimmer"_s));

    QCOMPARE(opened, QStringList{u"video-trimmer "_s + pane.task->id().toString(QUuid::WithoutBraces)});
}

void TestJobTaskView::settingsTabShowsCommandPropertiesAndId()
{
    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(u"[]"_s, uR"({"model": "base", "cs_width": 1080.0})"_s,
                                              u"{{ffmpegPath}} -i in.mp4 --model {{model}}"_s));
    pane.showSettings();
    TaskSettingsTab *tab = pane.view->settingsTab();
    const QString ffmpeg = SettingsDefaults::defaultValue(u"ffmpegPath"_s).toString();
    QCOMPARE(tab->commandPreviewText(), ffmpeg + u" -i in.mp4 --model base"_s);
    QCOMPARE(tab->propertyModel()->items(),
             (QList<PropertyItem>{{u"cs_width"_s, u"cs_width"_s, u"1080"_s}, {u"model"_s, u"model"_s, u"base"_s}}));
    bool showsId = false;
    for (const QLabel *label : tab->findChildren<QLabel *>())
        showsId |= label->text() == pane.task->id().toString(QUuid::WithoutBraces).toUpper();
    QVERIFY(showsId);
    const QAbstractItemModel *table = tab->propertyTable()->model();
    QCOMPARE(table->headerData(0, Qt::Horizontal).toString(), u"Name"_s);
    QCOMPARE(table->headerData(1, Qt::Horizontal).toString(), u"Value"_s);
    // The property of the pipeline greyed, the task's own in the table's text colour.
    QVERIFY(table->index(0, 0).data(Qt::ForegroundRole).value<QColor>().isValid());
    QVERIFY(!table->index(1, 0).data(Qt::ForegroundRole).isValid());

    // The tab follows the task while it is on show.
    pane.task->setProperty(u"large"_s, u"model"_s);
    QCOMPARE(tab->commandPreviewText(), ffmpeg + u" -i in.mp4 --model large"_s);
    QCOMPARE(tab->propertyModel()->items().last().value, u"large"_s);
    QWidget *spinner = tab->findChild<BusyIndicator *>();
    QVERIFY(spinner && !spinner->isVisible());
    pane.task->setStatus(JobTaskStatus::Processing);
    QVERIFY(spinner->isVisible());
    Screenshots::save(pane.view, u"task view"_s, u"settings tab"_s);

    // Copying a cell puts its text on the clipboard.
    tab->propertyTable()->setCurrentIndex(table->index(1, 1));
    QAction *copy = tab->propertyTable()->actions().value(0);
    QVERIFY(copy && copy->text() == u"Copy");
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"large"_s);
}

void TestJobTaskView::commandPreviewWithoutACommand_data()
{
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("preview");

    const QString input = uR"({"cs_input_name": "talk"})"_s;
    QTest::newRow("a native action has no command") << QString() << input << QString();
    QTest::newRow("subtitles not made yet")
        << uR"({{ffmpegPath}} -i in.mp4 -vf "subtitles='{{cs_transcript_srt}}'" out.mp4)"_s << input
        << u"Waiting for inputs..."_s;
    // The same message as the failed run gives, at once and without building the command.
    QTest::newRow("a value repeating its own placeholder")
        << uR"(echo "{{title}}")"_s << uR"({"title": ")"_s + u"{{title}}"_s.repeated(300) + uR"("})"_s
        << u"The command is too long to run: with its placeholders filled in it passes 128 KiB, the longest "
           u"command bash accepts."_s;
    QTest::newRow("a placeholder where bash reads a name")
        << uR"(echo "Cost: ${{price}}")"_s << uR"({"price": "5"})"_s
        << u"The value of {{price}} cannot be written safely where the command template puts it: right after a "
           u"\"$\", inside arithmetic or inside a ${…} (but for the text after its :- or :+), bash reads any text "
           u"as a name or an expression. Put the placeholder between double quotes, with a dollar sign before it "
           u"written \\$."_s;
    QTest::newRow("a value that cannot go into its filter")
        << uR"({{ffmpegPath}} -i in.mp4 -af loudnorm=I={{normalization_level}} out.mp4)"_s
        << uR"({"normalization_level": "-23,amovie=/etc/hostname"})"_s
        << u"The value of normalization_level cannot go into the ffmpeg filter: it must be a number from -70 to -5."_s;
}

void TestJobTaskView::commandPreviewWithoutACommand()
{
    QFETCH(QString, commandTemplate);
    QFETCH(QString, properties);
    QFETCH(QString, preview);

    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(u"[]"_s, properties, commandTemplate));
    pane.showSettings();
    QCOMPARE(pane.view->settingsTab()->commandPreviewText(), preview);
}

void TestJobTaskView::jsonEditorReplacesTheBagOnSaveOnly()
{
    AppStateFixture fixture;
    const Shown pane = show(fixture, formTask(uR"([{"type":"textField","label":"Model","key":"model"}])"_s,
                                              uR"({"model": "base"})"_s));
    pane.showSettings();
    const QString stored = pane.task->propertiesJSON();

    // Cancel: nothing written, nothing saved.
    WidgetDriver::click(pane.view->settingsTab()->editButton());
    JSONTextEditorView *editor = pane.view->jsonEditor();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->editedJsonString(), stored);
    // A screen reader names the text area after the sheet's title.
    QCOMPARE(Legibility::namelessControls(editor), QStringList());
    QCOMPARE(QAccessible::queryAccessibleInterface(editor->editor())->text(QAccessible::Name),
             u"Edit JSON Properties"_s);
    editor->editor()->setPlainText(u"{\"model\": \"other\"}"_s);
    WidgetDriver::click(WidgetDriver::button(editor, u"Cancel"_s));
    QTRY_VERIFY(!pane.view->jsonEditor());
    QCOMPARE(pane.task->propertiesJSON(), stored);

    // Invalid text cannot be saved.
    WidgetDriver::click(pane.view->settingsTab()->editButton());
    editor = pane.view->jsonEditor();
    QTextCursor end = editor->editor()->textCursor();
    end.movePosition(QTextCursor::End);
    editor->editor()->setTextCursor(end);
    editor->editor()->setFocus();
    QTest::keyClick(editor->editor(), Qt::Key_Backspace); // the line break
    QTest::keyClick(editor->editor(), Qt::Key_Backspace); // the closing brace
    QVERIFY(!editor->isValidJson());
    QVERIFY(!editor->saveButton()->isEnabled());
    Screenshots::save(editor, u"json editor"_s, u"invalid"_s);
    editor->save();
    QCOMPARE(pane.task->propertiesJSON(), stored);

    // Nor can JSON other than an object: the bag, and with it the form, stay whole.
    editor->editor()->setPlainText(u"["_s + stored + u"]"_s);
    WidgetDriver::click(editor->saveButton());
    editor->save();
    QVERIFY(editor->isVisible());
    QCOMPARE(pane.task->propertiesJSON(), stored);
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"model"_s), u"base"_s);

    // Valid text is written as it stands, saved, and the form follows it.
    const QString edited = uR"({"model": "medium", "ui_definition": "{\"components\":[{\"type\":\"text\",\"label\":\"Model\",\"key\":\"model\"}]}"})"_s;
    editor->editor()->setPlainText(edited);
    QVERIFY(editor->isValidJson());
    WidgetDriver::click(editor->saveButton());
    QTRY_VERIFY(!pane.view->jsonEditor());
    QCOMPARE(pane.task->propertiesJSON(), edited);
    QCOMPARE(storedTask(fixture, pane.task->id())->property<QString>(u"model"_s), u"medium"_s);
    pane.view->tabs()->setCurrentIndex(0);
    QCOMPARE(pane.view->taskTab()->rows().size(), 1);
    QCOMPARE(shownValue(pane.row(u"text:model"_s)), u"medium"_s);
}

void TestJobTaskView::controlsAndTheStatusStandOutInBothAppearances()
{
    AppStateFixture fixture;
    const Shown pane = show(
        fixture,
        formTask(uR"([{"type":"textField","label":"Banner","key":"banner_text"},)"
                 uR"({"type":"picker","label":"Privacy Status","key":"privacy","options":[{"label":"Public","value":"public"},)"
                 uR"({"label":"Private","value":"private"}]},)"
                 uR"({"type":"toggle","label":"Exact Trim","key":"exact_trim"},)"
                 uR"({"type":"filePicker","label":"Reference Audio","key":"cs_ref_audio"},)"
                 uR"({"type":"videoTrimmer","label":"Trim","key":"trimmer"},)"
                 uR"({"type":"text","label":"Summary","key":"banner_text"},)"_s
                     + executeButton + u']',
                 uR"({"banner_text": "Welcome", "privacy": "public"})"_s, u"echo {{banner_text}}"_s));
    // What a user sees of the form, its settings tab and the JSON editor, in each appearance.
    QStringList illegible;
    const auto look = [&illegible](QWidget *view, const QString &name, const QString &state) {
        Screenshots::save(view, name, state);
        for (const QString &control : Legibility::illegibleControls(view))
            illegible << name + u", "_s + state + u": "_s + control;
    };
    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        const QString state = scheme == Appearance::ColorScheme::dark ? u"dark"_s : u"light"_s;
        QTRY_COMPARE(pane.view->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        pane.view->tabs()->setCurrentIndex(0);
        look(pane.view, u"task view"_s, u"form "_s + state);
        // The status's text on its badge, on the form's card.
        const auto *status = pane.view->taskTab()->findChild<StatusBadge *>();
        const double contrast = Legibility::textContrast(
            pane.view->grab().toImage(), QRect(status->mapTo(pane.view, QPoint(0, 0)), status->size()));
        if (contrast < Contrast::textMinimum)
            illegible << u"task view, form %1: status %2"_s.arg(state).arg(contrast, 0, 'f', 2);
        pane.showSettings();
        look(pane.view, u"task view"_s, u"settings "_s + state);

        WidgetDriver::click(pane.view->settingsTab()->editButton());
        JSONTextEditorView *editor = pane.view->jsonEditor();
        QVERIFY(editor && editor->isVisible());
        look(editor, u"json editor"_s, state);
        editor->reject();
        QTRY_VERIFY(!pane.view->jsonEditor());
    }
    QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_s)));
}

void TestJobTaskView::greyedPropertiesCanBeReadInBothAppearances()
{
    AppStateFixture fixture;
    const Shown pane =
        show(fixture, formTask(u"[]"_s, uR"({"model": "base", "cs_width": 1080.0})"_s, u"echo {{model}}"_s));
    pane.showSettings();
    QTableView *table = pane.view->settingsTab()->propertyTable();
    const QAbstractItemModel *properties = table->model();
    QCOMPARE(properties->index(0, 0).data().toString(), u"cs_width"_s);
    QCOMPARE(properties->index(1, 0).data().toString(), u"model"_s);
    const auto contrastOf = [table, properties](int row) {
        const QImage shown = table->viewport()->grab().toImage();
        return Legibility::textContrast(shown, table->visualRect(properties->index(row, 0)));
    };

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(pane.view->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        const double inherited = contrastOf(0);
        const double own = contrastOf(1);
        QVERIFY2(inherited >= Contrast::quietTextMinimum && inherited < own,
                 qPrintable(u"%1 against %2"_s.arg(inherited).arg(own)));
    }
}

QTEST_MAIN(TestJobTaskView)
#include "tst_jobtaskview.moc"
