// A job's task rows as a user reads them: every symbol a row paints (the task's icon, Stop or Reset, Delete)
// stands out from the ground of its row by what WCAG asks of a control, and the status badge's text from the
// badge by what it asks of text, on the selection and off it, in the light and the dark appearance; the selected
// row is often the running one, whose Stop is red elsewhere.

#include "ClipsteadShared/Views/Job/TaskListModel.h"
#include "ClipsteadShared/Views/Job/TaskListView.h"
#include "ClipsteadShared/Views/Job/TaskRow.h"
#include "ClipsteadShared/Views/Job/TaskRowDelegate.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/AppStateFixture.h"
#include "support/Legibility.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The size of the symbol a row paints in `part`'s box: Stop's square with its line, Reset's arrow, the bin
// and the task's icon.
QSize symbolSize(const QString &part, JobTaskStatus status)
{
    if (part == u"control")
        return TaskRow::control(status) == TaskRow::Control::stop ? QSize(12, 12) : QSize(11, 11);
    return part == u"delete" ? QSize(14, 14) : QSize(16, 16);
}

}

class TestTaskRow : public QObject
{
    Q_OBJECT

private slots:
    void symbolsAndBadgesStandOutOnAndOffTheSelection();
};

void TestTaskRow::symbolsAndBadgesStandOutOnAndOffTheSelection()
{
    AppStateFixture fixture;
    const std::shared_ptr<Job> job = ProjectTrees::job(
        u"Main Video Job"_s,
        {ProjectTrees::task(u"Import from Local File"_s, JobTaskStatus::Completed),
         ProjectTrees::task(u"Transcribe"_s, JobTaskStatus::Processing),
         ProjectTrees::task(u"AI Clips"_s, JobTaskStatus::Error), ProjectTrees::task(u"Publish"_s),
         ProjectTrees::task(u"Upload"_s, JobTaskStatus::Ready)});
    TaskListModel model;
    model.setJob(job);
    TaskListView list;
    list.setModel(&model);
    list.setItemDelegate(new TaskRowDelegate(fixture.appState(), &list));
    list.resize(480, model.rowCount() * TaskRow::height() + 8);
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));

    QStringList illegible;
    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        const QString appearanceName = scheme == Appearance::ColorScheme::dark ? u"dark"_s : u"light"_s;
        QTRY_COMPARE(list.palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        for (int selected = 0; selected < model.rowCount(); ++selected) {
            list.setCurrentIndex(model.index(selected));
            const QImage shown = list.viewport()->grab().toImage();
            if (model.task(model.index(selected))->status() == JobTaskStatus::Processing)
                Screenshots::save(&list, u"task rows"_s, u"running task selected "_s + appearanceName);
            const auto sayIllegible = [&](const QModelIndex &index, const QString &part, double contrast) {
                illegible << u"%1 (%2%3, %4): %5 %6"_s.arg(model.task(index)->name(),
                                                          JobTaskStatuses::text(model.task(index)->status()),
                                                          index.row() == selected ? u", selected"_s : QString(),
                                                          appearanceName, part)
                                 .arg(contrast, 0, 'f', 2);
            };
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row);
                const JobTaskStatus status = model.task(index)->status();
                const TaskRow::Layout placed = TaskRow::layout(list.visualRect(index), status);
                const std::pair<QString, QRectF> parts[] = {
                    {u"icon"_s, placed.icon}, {u"control"_s, placed.control}, {u"delete"_s, placed.remove}};
                for (const auto &[part, box] : parts) {
                    if (box.isEmpty())
                        continue;
                    // With some of the row's ground around the symbol's box.
                    const QRect area = box.toAlignedRect().adjusted(-4, -4, 4, 4);
                    const double contrast = Legibility::iconContrast(shown, area, symbolSize(part, status));
                    if (contrast < Contrast::controlMinimum)
                        sayIllegible(index, part, contrast);
                }
                const double badge = Legibility::textContrast(shown, placed.badge.toAlignedRect());
                if (badge < Contrast::textMinimum)
                    sayIllegible(index, u"badge"_s, badge);
            }
        }
    }
    QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_s)));
}

QTEST_MAIN(TestTaskRow)
#include "tst_taskrow.moc"
