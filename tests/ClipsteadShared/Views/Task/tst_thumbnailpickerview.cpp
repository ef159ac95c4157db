// The thumbnail picker driven as a user drives it, bound to a task as a task's form binds it: the grid of
// candidates, the best frame chosen by itself, clicks and double clicks, the zoomed sheet, and frames whose
// files are gone.

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidateListModel.h"
#include "ClipsteadShared/Views/Task/ThumbnailCellDelegate.h"
#include "ClipsteadShared/Views/Task/ThumbnailPickerView.h"
#include "ClipsteadShared/Views/Task/ZoomedPreviewView.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/ThumbnailCandidates.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString candidatesKey = u"cs_thumbnail_candidates"_s;
const QString chosenKey = u"cs_thumb_path"_s;

// A saved project with one task; the picker reads the task's candidates and stores the choice in it, as the
// task's form has it do.
struct PickerOnTask
{
    AppStateFixture fixture;
    std::shared_ptr<JobTask> task = ProjectTrees::task(u"Find AI Thumbnail"_s);
    std::shared_ptr<Project> project =
        ProjectTrees::project(u"Show"_s, {ProjectTrees::job(u"Main Video Job"_s, {task})});
    ThumbnailPickerView picker;

    PickerOnTask()
    {
        fixture.appState().setRootItems({AnyHierarchyItem(project)});
        fixture.appState().saveProject(*project);
        const auto show = [this] {
            picker.setCandidatesJSON(task->property<QString>(candidatesKey).value_or(QString()));
            picker.setSelectedPath(task->property<QString>(chosenKey).value_or(QString()));
        };
        QObject::connect(task.get(), &Primitive::propertiesJSONChanged, &picker, show);
        QObject::connect(&picker, &ThumbnailPickerView::pathChosen, &picker, [this](const QString &path) {
            task->setProperty(path, chosenKey);
            fixture.appState().saveProject(*project);
        });
        show();
        picker.resize(640, 360);
    }

    QString chosen() const { return task->property<QString>(chosenKey).value_or(u"<none>"_s); }

    QRect frameOf(int row) const
    {
        return ThumbnailCellDelegate::frameRect(picker.grid()->visualRect(picker.model()->index(row)));
    }
};

QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

}

class ThumbnailPickerViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void showsTheHintWithoutCandidates_data();
    void showsTheHintWithoutCandidates();
    void choosesTheBestFrameWhenTheFramesShow_data();
    void choosesTheBestFrameWhenTheFramesShow();
    void aNewRunChoosesAgain();
    void aClickChoosesADoubleClickZooms();
    void aFrameWhoseFileIsGone();

private:
    QTemporaryDir m_folder;
    QStringList m_frames;
};

void ThumbnailPickerViewTest::initTestCase()
{
    QApplication::setStyle(u"Fusion"_s);
    // Four frames of one portrait, as the search extracts them from a video.
    m_frames = ThumbnailCandidates::writeFrames(m_folder.path());
    QCOMPARE(m_frames.size(), 4);
}

void ThumbnailPickerViewTest::showsTheHintWithoutCandidates_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << u" \n "_s;
    QTest::newRow("brackets") << u"[]"_s;
}

void ThumbnailPickerViewTest::showsTheHintWithoutCandidates()
{
    QFETCH(QString, text);
    PickerOnTask on;
    on.task->setProperty(u"/earlier/choice.jpg"_s, chosenKey);
    ConsoleLogger::shared().clear();
    on.task->setProperty(text, candidatesKey);
    QSignalSpy chosen(&on.picker, &ThumbnailPickerView::pathChosen);

    on.picker.show();
    QTest::qWait(20);

    QVERIFY(!on.picker.grid()->isVisible());
    QList<QString> shown;
    for (QLabel *label : on.picker.findChildren<QLabel *>()) {
        if (label->isVisible())
            shown.append(label->text());
    }
    // No "Winner Selected" either: it belongs to the grid.
    QCOMPARE(shown, QStringList{ThumbnailPickerView::emptyText});
    QCOMPARE(chosen.size(), 0);
    QCOMPARE(on.chosen(), u"/earlier/choice.jpg"_s);
    QVERIFY(!ConsoleLogger::shared().logMessages().contains(u"Thumbnail Decoding Error"_s));
}

void ThumbnailPickerViewTest::choosesTheBestFrameWhenTheFramesShow_data()
{
    QTest::addColumn<QString>("chosenBefore"); // a frame's number, or a path
    QTest::addColumn<int>("chosenAfter");
    QTest::addColumn<bool>("saved");

    QTest::newRow("none chosen") << QString() << 2 << true;
    QTest::newRow("a frame of an earlier run") << u"/shadow/old_thumb.jpg"_s << 2 << true;
    QTest::newRow("the third chosen") << u"3"_s << 3 << false;
}

void ThumbnailPickerViewTest::choosesTheBestFrameWhenTheFramesShow()
{
    QFETCH(QString, chosenBefore);
    QFETCH(int, chosenAfter);
    QFETCH(bool, saved);

    PickerOnTask on;
    bool isNumber = false;
    const int number = chosenBefore.toInt(&isNumber);
    on.task->setProperty(isNumber ? m_frames[number - 1] : chosenBefore, chosenKey);
    on.task->setProperty(ThumbnailCandidates::text({{m_frames[0], 8.5}, {m_frames[1], u"9"_s},
                                                    {m_frames[2], u"9/10"_s}, {m_frames[3], u"7"_s}}),
                         candidatesKey);
    QSignalSpy chosen(&on.picker, &ThumbnailPickerView::pathChosen);

    on.picker.show();

    QTRY_COMPARE(on.chosen(), m_frames[chosenAfter - 1]);
    QTest::qWait(20);
    QCOMPARE(chosen.size(), saved ? 1 : 0);
    QCOMPARE(on.picker.model()->rowCount(), 4);
    QVERIFY(on.picker.model()->index(chosenAfter - 1).data(ThumbnailCandidateListModel::IsSelectedRole).toBool());
    QStringList shown;
    for (QLabel *label : on.picker.findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            shown.append(label->text());
    }
    QCOMPARE(shown, QStringList({u"AI TOP RECOMMENDATIONS"_s, u"Winner Selected"_s}));
    if (chosenBefore.isEmpty()) {
        QTRY_COMPARE(on.picker.grid()->height(), on.picker.grid()->sizeHint().height());
        Screenshots::save(&on.picker, u"ThumbnailPickerView"_s, u"four candidates"_s);
    }
}

void ThumbnailPickerViewTest::aNewRunChoosesAgain()
{
    PickerOnTask on;
    on.task->setProperty(ThumbnailCandidates::text({{m_frames[0], u"6"_s}, {m_frames[1], u"8"_s}}), candidatesKey);
    on.picker.show();
    QTRY_COMPARE(on.chosen(), m_frames[1]);

    // A run again: the reset removes the candidates, the search brings others.
    on.task->setProperty(std::nullopt, candidatesKey);
    QVERIFY(!on.picker.grid()->isVisible());
    on.task->setProperty(ThumbnailCandidates::text({{m_frames[2], u"7"_s}, {m_frames[3], u"9.5"_s}}), candidatesKey);

    QTRY_COMPARE(on.chosen(), m_frames[3]);
    QVERIFY(on.picker.grid()->isVisible());
}

void ThumbnailPickerViewTest::aClickChoosesADoubleClickZooms()
{
    PickerOnTask on;
    on.task->setProperty(
        ThumbnailCandidates::text({{m_frames[0], u"9"_s}, {m_frames[1], u"8"_s}, {m_frames[2], u"7"_s}}), candidatesKey);
    on.picker.show();
    QTRY_COMPARE(on.chosen(), m_frames[0]);

    QTest::mouseClick(on.picker.grid()->viewport(), Qt::LeftButton, {}, on.frameOf(2).center());
    QTRY_COMPARE(on.chosen(), m_frames[2]);

    QSignalSpy chosen(&on.picker, &ThumbnailPickerView::pathChosen);
    // The events of a double click as a mouse sends them.
    QWidget *grid = on.picker.grid()->viewport();
    QTest::mouseClick(grid, Qt::LeftButton, {}, on.frameOf(1).center());
    QTest::mouseDClick(grid, Qt::LeftButton, {}, on.frameOf(1).center());
    QTest::mouseRelease(grid, Qt::LeftButton, {}, on.frameOf(1).center());
    QTRY_VERIFY(on.picker.zoomedPreview());
    ZoomedPreviewView *sheet = on.picker.zoomedPreview();
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->candidate().path, m_frames[1]);
    QVERIFY(labelTexts(*sheet).contains(u"8 - Joy"_s));
    QVERIFY(sheet->width() >= 600 && sheet->height() >= 400);
    Screenshots::save(sheet, u"ZoomedPreviewView"_s, u"frame"_s);
    // A double click only zooms.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QCOMPARE(chosen.size(), 0);
    QCOMPARE(on.chosen(), m_frames[2]);

    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!on.picker.zoomedPreview());
}

void ThumbnailPickerViewTest::aFrameWhoseFileIsGone()
{
    PickerOnTask on;
    const QString gone = m_folder.filePath(u"deleted.jpg"_s);
    on.task->setProperty(ThumbnailCandidates::text({{m_frames[0], u"9"_s}, {gone, u"3"_s}}), candidatesKey);
    on.picker.show();
    QTRY_COMPARE(on.chosen(), m_frames[0]);
    QVERIFY(on.picker.model()->index(1).data(ThumbnailCandidateListModel::ImageRole).value<QImage>().isNull());

    // Its "No Image" box still chooses it, at once.
    QSignalSpy chosen(&on.picker, &ThumbnailPickerView::pathChosen);
    QTest::mouseClick(on.picker.grid()->viewport(), Qt::LeftButton, {}, on.frameOf(1).center());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(on.chosen(), gone);
    Screenshots::save(&on.picker, u"ThumbnailPickerView"_s, u"missing frame chosen"_s);

    ZoomedPreviewView sheet(on.picker.model()->candidates().at(1));
    const QStringList texts = labelTexts(sheet);
    QVERIFY(texts.contains(u"3 - Joy"_s));
    QVERIFY(texts.contains(ZoomedPreviewView::failedText));
}

QTEST_MAIN(ThumbnailPickerViewTest)
#include "tst_thumbnailpickerview.moc"
