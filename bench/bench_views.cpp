// The windows, against the work they cannot avoid.
//
// startup_10000_items: from starting the clipstead executable to its main window coming on screen (mapped on
// an X server of the benchmark's own) over a store of 10,000 items, against loading the same tree with
// loadAll() alone in a fresh process of this program.
//
// console_5000_lines: 5,000 lines logged while the console panel is open, until the last one shows at the end
// of its log area, against the same lines logged into a QStringListModel shown in a list view.
//
// job_view_1000_tasks: opening the job view on a job of 1,000 tasks (the view made, given the job and laid
// out), against making the task list model over the same job alone. The rows are painted on demand by one
// delegate, so the view adds a fixed number of widgets however long the job is.
//
// form_edit_1000_task_project: one keystroke in a field of the task pane while it shows a task of a project of
// 1,000 tasks (the edit written into the task, the project saved, the pane brought up to date), against the
// least a crash-safe save of that keystroke writes: the task's property file replaced by a new file renamed
// over it, without fsync (support/PlainStorage.h).

#include "support/BenchAppState.h"
#include "support/BenchReport.h"
#include "support/PlainStorage.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/Views/Console/ConsoleView.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"
#include "ClipsteadShared/Views/Job/TaskListModel.h"
#include "ClipsteadShared/Views/Task/JobTaskView.h"
#include "ClipsteadShared/Views/Task/TaskFormRow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int repetitions = 9;
// 100 projects, each with one job of 98 tasks.
constexpr int projectCount = 100;
constexpr int tasksPerJob = 98;
constexpr int waitLimitMs = 60000;
constexpr int jobViewTaskCount = 1000;

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "bench_views: %s\n", message);
    std::exit(1);
}

// The tree as the application stores it, in the data folders below `home`: every task made from a template
// of the catalogue, with its full property bag.
void writeTree(const QString &home)
{
    ConsoleLogger logger([](const QByteArray &) {});
    DatabaseManager database(home + QStringLiteral("/.local/share/ClipsteadBasic"), logger);
    PersistenceManager store(database, PropertyStore(home + QStringLiteral("/.local/share/Clipstead/properties")));
    const QList<TaskTemplate> &templates = TaskTemplate::allTemplates();
    for (int p = 0; p < projectCount; ++p) {
        const Project project(QStringLiteral("Project %1").arg(p + 1), QUuid::createUuid());
        const Job job(QStringLiteral("Main Video Job"), QUuid::createUuid());
        store.save(project, std::nullopt, p);
        store.save(job, project.id(), 0);
        for (int t = 0; t < tasksPerJob; ++t)
            store.save(*templates[t % templates.size()].makeTask(), job.id(), t);
    }
}

// The tree loaded by a fresh process, like the one it is compared with: this program run again with
// `--load-tree <home>`, timing loadAll() alone.
double loadAllMs(const QString &home)
{
    QProcess loader;
    loader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-tree"), home});
    if (!loader.waitForFinished(waitLimitMs) || loader.exitCode() != 0)
        fail("the tree did not load");
    return loader.readAllStandardOutput().trimmed().toDouble();
}

int loadTree(const QString &home)
{
    ConsoleLogger logger([](const QByteArray &) {});
    DatabaseManager database(home + QStringLiteral("/.local/share/ClipsteadBasic"), logger);
    PersistenceManager store(database, PropertyStore(home + QStringLiteral("/.local/share/Clipstead/properties")));
    qsizetype projects = 0;
    const double elapsed = BenchReport::measure([&] { projects = store.loadAll().size(); });
    if (projects != projectCount)
        return 1;
    std::printf("%.3f\n", elapsed);
    return 0;
}

// An X server of the benchmark's own, so a desktop's window manager or compositor plays no part.
class XServer
{
public:
    XServer()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(waitLimitMs))
            fail("Xvfb did not start");
        m_display = u':' + QString::fromLatin1(m_process.readLine().trimmed());
        m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("cannot connect to Xvfb");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        m_windowName = atom("_NET_WM_NAME");
        xcb_flush(m_connection);
    }

    ~XServer()
    {
        xcb_disconnect(m_connection);
        m_process.terminate();
        m_process.waitForFinished();
    }

    const QString &display() const { return m_display; }

    // Waits until a top-level window named `title` is mapped; false when the time is up.
    bool waitForWindow(const QByteArray &title, const QElapsedTimer &clock)
    {
        while (clock.elapsed() < waitLimitMs) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return false;
                QThread::usleep(200);
                continue;
            }
            const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            std::free(event);
            if (mapped && nameOf(window) == title)
                return true;
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    QByteArray nameOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_windowName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QByteArray name;
        if (reply)
            name = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        std::free(reply);
        return name;
    }

    QProcess m_process;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_windowName = XCB_ATOM_NONE;
};

double startupMs(XServer &server, const QString &home)
{
    QProcess clipstead;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No Secret Service answers: the token lookup at start fails at once instead of starting a session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    clipstead.setProcessEnvironment(environment);
    clipstead.setStandardOutputFile(QProcess::nullDevice());
    clipstead.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    clipstead.start(QStringLiteral(CLIPSTEAD_EXECUTABLE), {});
    const bool shown = server.waitForWindow("Clipstead", clock);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    clipstead.terminate();
    clipstead.waitForFinished();
    if (!shown)
        fail("the main window did not come on screen");
    return elapsed;
}

void startup10000Items()
{
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/bench-views-XXXXXX"));
    writeTree(home.path());
    XServer server;
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        baseline.push_back(loadAllMs(home.path()));
        ours.push_back(startupMs(server, home.path()));
    }
    BenchReport::print("startup_10000_items", BenchReport::median(ours), BenchReport::median(baseline));
}

void jobView1000Tasks()
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-views-XXXXXX"));
    GeminiAPI gemini;
    BenchAppState bench(folder.path(), gemini);
    const ArtworkManager artwork(folder.filePath(QStringLiteral("artwork")));

    const auto project = std::make_shared<Project>(QStringLiteral("Project"), QUuid::createUuid());
    const auto job = std::make_shared<Job>(QStringLiteral("Main Video Job"), QUuid::createUuid());
    const QList<TaskTemplate> &templates = TaskTemplate::allTemplates();
    QList<std::shared_ptr<JobTask>> tasks;
    for (int t = 0; t < jobViewTaskCount; ++t) {
        tasks << templates[t % templates.size()].makeTask();
        tasks.last()->setParentJob(job);
    }
    job->setTasks(tasks);
    project->appendJob(job);
    bench.appState.setRootItems({AnyHierarchyItem(project)});

    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        baseline.push_back(BenchReport::measure([&job] {
            TaskListModel model;
            model.setJob(job);
        }));
        ours.push_back(BenchReport::measure([&] {
            JobDetailView view(bench.appState, bench.defaults, artwork);
            view.setJob(project, job);
            view.resize(1000, 700);
            view.layout()->activate();
            if (view.taskModel()->rowCount() != jobViewTaskCount)
                fail("the job view does not list every task");
        }));
    }
    BenchReport::print("job_view_1000_tasks", BenchReport::median(ours), BenchReport::median(baseline));
}

constexpr int consoleLines = 5000;

// Lines of the lengths a run writes: commands and short notices.
QStringList consoleMessages()
{
    QStringList messages;
    for (int number = 0; number < consoleLines; ++number) {
        messages << (number % 3 == 0 ? QStringLiteral("⚡ FINAL COMMAND: ffmpeg -y -i \"/videos/clip %1.mp4\" -vf "
                                                      "scale=-2:720 -c:v libx264 \"/shadow/clip %1 720p.mp4\"")
                                           .arg(number)
                                     : QStringLiteral("🎬 Task %1 finished: Completed").arg(number));
    }
    return messages;
}

// Runs the event loop until `done` holds.
template<typename Condition>
void settle(Condition done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool scrolledToEnd(const QListView &view)
{
    const QScrollBar *scroll = view.verticalScrollBar();
    return scroll->maximum() > 0 && scroll->value() == scroll->maximum();
}

// console_5000_lines: 5,000 lines logged while the console panel is open, until the last one shows at the end
// of its log area, against the same lines logged into the same kind of log whose every new line is appended
// to a QStringListModel in a list view, scrolled to its end: what the panel adds to the log's own work.
void console5000Lines()
{
    const QStringList messages = consoleMessages();
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        {
            ConsoleLogger logger([](const QByteArray &) {});
            ConsoleView console(logger);
            console.setMinimized(false);
            console.resize(800, ConsoleView::expandedHeight);
            console.show();
            const QListView &log = *console.logView();
            const QAbstractItemModel &rows = *log.model();
            ours.push_back(BenchReport::measure([&] {
                for (const QString &message : messages)
                    logger.info(message);
                settle([&] {
                    return rows.rowCount() > 0
                        && rows.index(rows.rowCount() - 1, 0).data().toString().endsWith(messages.last())
                        && scrolledToEnd(log);
                });
            }));
        }
        {
            ConsoleLogger logger([](const QByteArray &) {});
            QStringListModel lines;
            QObject::connect(&logger, &ConsoleLogger::logMessagesChanged, &lines, [&logger, &lines] {
                const QString text = logger.logMessages();
                const qsizetype start = text.lastIndexOf(u'\n', -2) + 1;
                const int row = lines.rowCount();
                lines.insertRows(row, 1);
                lines.setData(lines.index(row), text.mid(start, text.size() - start - 1));
            });
            QListView list;
            list.setModel(&lines);
            list.setUniformItemSizes(true);
            list.resize(800, ConsoleView::expandedHeight);
            list.show();
            baseline.push_back(BenchReport::measure([&] {
                for (const QString &message : messages)
                    logger.info(message);
                settle([&] { return lines.rowCount() == consoleLines; });
                list.scrollToBottom();
                settle([&] { return scrolledToEnd(list); });
            }));
            if (!lines.stringList().constLast().endsWith(messages.last()))
                fail("the list did not take every line");
        }
    }
    BenchReport::print("console_5000_lines", BenchReport::median(ours), BenchReport::median(baseline));
}

constexpr int formEditKeystrokes = 40;
constexpr int formEditJobs = 10;
constexpr int formEditTasksPerJob = 100;

void formEdit1000TaskProject()
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-form-edit-XXXXXX"));
    GeminiAPI gemini;
    BenchAppState bench(folder.path(), gemini);
    AppState &appState = bench.appState;

    // Tasks of every template in turn; the pane shows the first "Top and Tail", the baseline writes the last.
    const QList<TaskTemplate> &templates = TaskTemplate::allTemplates();
    auto project = std::make_shared<Project>(QStringLiteral("Bench"), QUuid::createUuid());
    QList<std::shared_ptr<Job>> jobs;
    QList<std::shared_ptr<JobTask>> trimTasks;
    for (int j = 0; j < formEditJobs; ++j) {
        auto job = std::make_shared<Job>(QStringLiteral("Job %1").arg(j + 1), QUuid::createUuid());
        QList<std::shared_ptr<JobTask>> tasks;
        for (int t = 0; t < formEditTasksPerJob; ++t) {
            const std::shared_ptr<JobTask> task = templates[(j * formEditTasksPerJob + t) % templates.size()].makeTask();
            task->setParentJob(job);
            tasks.append(task);
            if (task->name() == u"Top and Tail")
                trimTasks.append(task);
        }
        job->setTasks(tasks);
        jobs.append(job);
    }
    project->setJobs(jobs);
    appState.setRootItems({AnyHierarchyItem(project)});
    appState.saveProject(*project);

    // In a window that sets no size limits, which the offscreen platform would warn about.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto *pane = new JobTaskView(trimTasks.first(), appState, bench.defaults, &window);
    layout->addWidget(pane);
    window.show();
    QLineEdit *field = pane->findChild<TaskFormRow *>(QStringLiteral("textField:cs_start"))->findChild<QLineEdit *>();
    const JobTask &shown = *trimTasks.first();
    const std::string propertyFolder = bench.persistence.propertyStore().directory().toStdString();
    const std::string fileName = PlainStorage::fileName(shown.id().toRfc4122().toStdString());

    std::vector<double> ours;
    std::vector<double> baseline;
    QString typed;
    for (int key = 0; key < formEditKeystrokes; ++key) {
        const QString character = QString::number(key % 10);
        typed += character;
        // Inserting into the field is an edit by the user: the field reports it as typed.
        ours.push_back(BenchReport::measure([&] { field->insert(character); }));
        const std::string bytes = shown.propertiesJSON().toStdString();
        baseline.push_back(BenchReport::measure([&] { PlainStorage::replaceFile(propertyFolder, fileName, bytes); }));
    }
    if (shown.property<QString>(QStringLiteral("cs_start")) != typed
        || bench.persistence.propertyStore().load(shown.id()) != shown.propertiesJSON())
        fail("the typed text did not reach the task's file");
    BenchReport::print("form_edit_1000_task_project", BenchReport::median(ours), BenchReport::median(baseline));
}

}

int main(int argc, char *argv[])
{
    // The job view, the console and the task pane are made without a screen; the executable started for the
    // start-up case gets its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No Secret Service answers: the settings' secrets read as empty, and the user's keyring is never asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(AppFlavors::basicIdentifier));
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments[1] == u"--load-tree")
        return loadTree(arguments[2]);
    startup10000Items();
    console5000Lines();
    jobView1000Tasks();
    formEdit1000TaskProject();
    return 0;
}
