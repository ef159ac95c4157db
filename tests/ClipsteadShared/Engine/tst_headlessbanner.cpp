#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Typography/TextMeasurementError.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"

#include <QTest>

using namespace Qt::StringLiterals;

// A tool or test that runs the engine on a plain QCoreApplication cannot measure a headline: Qt's font
// metrics need a QGuiApplication. Resolving a headline there fails with an error that says so.
class TestHeadlessBanner : public QObject
{
    Q_OBJECT

private slots:
    void headlineNeedsTheGraphicalApplication();
};

void TestHeadlessBanner::headlineNeedsTheGraphicalApplication()
{
    AppStateFixture fixture;
    const std::shared_ptr<JobTask> task = ProjectTrees::task(u"Render"_s);
    task->setProperty(u"It's 5:30"_s, u"banner_text"_s);
    task->setCommandTemplate(uR"(ffmpeg -i in.mp4 -vf "{{cs_banner_filters}}" out.mp4)"_s);
    const std::shared_ptr<Job> job = ProjectTrees::job(u"Interview"_s, {task});
    fixture.appState().setRootItems({AnyHierarchyItem(ProjectTrees::project(u"Season One"_s, {job}))});
    const TaskPaths settings;

    for (const QString &key : {u"cs_banner_filters"_s, u"cs_wrapped_banner"_s, u"cs_banner_fontsize"_s})
        QVERIFY_THROWS_EXCEPTION(TextMeasurementError, TaskRunner::resolveValue(key, *task, fixture.appState(), settings));
    try {
        TaskRunner::resolveCommand(*task, fixture.appState(), settings);
        QFAIL("the headline was laid out without a graphical application");
    } catch (const TextMeasurementError &error) {
        QCOMPARE(error.description(), u"Banner text can only be measured inside the graphical application: this "
                                      "process has no QGuiApplication."_s);
    }
}

QTEST_GUILESS_MAIN(TestHeadlessBanner)
#include "tst_headlessbanner.moc"
