// Clearing the shadow folder on a real folder: only the media the engine named there go, the user's own videos
// and everything else stay, the size measured is what clearing frees, and the folders it refuses are not
// measured.

#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "support/AppStateFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QString clearedLine = u"[INFO] 🧹 Recreatable shadow media files cleared. Metadata preserved."_qs;
const QString failurePrefix = u"[ERROR] ❌ Failed to clear shadow files: "_qs;

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(QByteArray(size, 'x'));
}

// The entries below `folder`, at any depth, as paths relative to it; links are listed, not followed.
QStringList entriesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        found << QDir(folder).relativeFilePath(entries.next());
    found.sort();
    return found;
}

}

class TestShadowFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void clearingRemovesTopLevelMediaFilesOnly_data();
    void clearingRemovesTopLevelMediaFilesOnly();
    void clearingRefusesFoldersItCannotPlace_data();
    void clearingRefusesFoldersItCannotPlace();
    void clearingAMissingFolderCreatesIt();
    void measuringLeavesOutWhatClearingRefuses_data();
    void measuringLeavesOutWhatClearingRefuses();
};

void TestShadowFolder::clearingRemovesTopLevelMediaFilesOnly_data()
{
    QTest::addColumn<QStringList>("removed"); // files of 10 bytes each
    QTest::addColumn<QStringList>("kept");    // files of 100 bytes each
    QTest::addColumn<QStringList>("links");   // links to files (or, ending in "/", folders) outside

    // The folder may be one the user keeps videos in: only what the engine wrote there goes.
    QTest::newRow("the engine's media beside the user's own videos")
        << QStringList{u"shadow_0123456789ab.mp4"_qs, u"shadow_0123456789ab.wav"_qs, u"shadow_abcdef012345.MP4"_qs,
                       u"shadow_fedcba987654.Mov"_qs, u"shadow_00000000000f.mkv"_qs, u"shadow_111111111111.ts"_qs,
                       u"shadow_222222222222.mp3"_qs, u"shadow_333333333333.aac"_qs, u"shadow_444444444444.m4a"_qs,
                       u"shadow_555555555555.gif"_qs, u"voice_0123456789ab.wav"_qs}
        << QStringList{u"holiday 2025.mp4"_qs, u"wedding.mov"_qs, u"Clip.MP4"_qs, u".hidden.mov"_qs,
                       u".shadow_0123456789ab.mp4"_qs, u"shadow_0123456789ab.srt"_qs, u"shadow_0123456789ab.jpg"_qs,
                       u"notes.txt"_qs, u"result.json"_qs}
        << QStringList{};
    QTest::newRow("names close to the engine's")
        << QStringList{}
        << QStringList{u"shadow_0123456789a.mp4"_qs, u"shadow_0123456789abc.mp4"_qs,
                       // The engine's digits are lower case.
                       u"shadow_0123456789AB.mp4"_qs, u"shadow_0123456789ag.mp4"_qs, u"Shadow_0123456789ab.mp4"_qs,
                       u"my shadow_0123456789ab.mp4"_qs, u"shadow_0123456789ab.mp4.part"_qs,
                       u"shadow_0123456789ab.mpeg"_qs, u"shadow_0123456789ab"_qs, u"shadow_0123456789ab.f137.mp4"_qs,
                       u"voice_0123456789a.wav"_qs, u"voice over.wav"_qs, u"voices_0123456789ab.wav"_qs}
        << QStringList{};
    // The engine writes at the top of the folder; below it lies what the user put there.
    QTest::newRow("nested files")
        << QStringList{u"shadow_0123456789ab.mp4"_qs}
        << QStringList{u"kept/shadow_0123456789ab.mp4"_qs, u"kept/deeper/shadow_abcdef012345.mov"_qs} << QStringList{};
    QTest::newRow("a folder named like the engine's media")
        << QStringList{u"shadow_0123456789ab.gif"_qs}
        << QStringList{u"shadow_abcdef012345.mov/notes.json"_qs, u"shadow_abcdef012345.mov/shadow_0123456789ab.mp4"_qs}
        << QStringList{};
    // Neither the links nor what they point to are removed or measured.
    QTest::newRow("links") << QStringList{u"shadow_0123456789ab.mp4"_qs} << QStringList{}
                           << QStringList{u"shadow_abcdef012345.mp4"_qs, u"shadow_fedcba987654.mov/"_qs};
}

void TestShadowFolder::clearingRemovesTopLevelMediaFilesOnly()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, links);

    AppStateFixture fixture;
    const QString shadow = fixture.folder() + u"/shadow"_qs;
    const QString outside = fixture.folder() + u"/outside"_qs;
    QVERIFY(QDir().mkpath(shadow));
    for (const QString &name : removed)
        writeFile(shadow + u'/' + name, 10);
    for (const QString &name : kept)
        writeFile(shadow + u'/' + name, 100);
    for (QString name : links) {
        const bool toFolder = name.endsWith(u'/');
        name.remove(u'/');
        writeFile(toFolder ? outside + u'/' + name + u"/shadow_0123456789ab.mp4"_qs : outside + u'/' + name, 1000);
        QVERIFY(QFile::link(outside + u'/' + name, shadow + u'/' + name));
    }
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow);
    const QStringList before = entriesBelow(shadow);
    const QStringList outsideBefore = entriesBelow(outside);
    // The size offered on the clear button is what clearing frees.
    fixture.appState().updateShadowFolderSize();
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(10 * removed.size()));

    fixture.appState().clearShadowFiles();

    QStringList expected = before;
    for (const QString &name : removed)
        expected.removeAll(name);
    QCOMPARE(entriesBelow(shadow), expected);
    QCOMPARE(entriesBelow(outside), outsideBefore);
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(0));
    QTRY_VERIFY(fixture.logged().contains(clearedLine));
}

void TestShadowFolder::clearingRefusesFoldersItCannotPlace_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder
    QTest::addColumn<QString>("reason");

    // The working directory holds a media file; an empty or relative setting must not name it.
    QTest::newRow("empty") << "" << "the shadow folder \"\" is not an absolute path";
    QTest::newRow("relative") << "work" << "the shadow folder \"work\" is not an absolute path";
    QTest::newRow("blank before an absolute path")
        << " <fixture>/work" << "the shadow folder \" <fixture>/work\" is not an absolute path";
    QTest::newRow("below a file") << "<fixture>/work/shadow_0123456789ab.mp4/shadow"
                                  << "cannot create the folder \"<fixture>/work/shadow_0123456789ab.mp4/shadow\"";
}

void TestShadowFolder::clearingRefusesFoldersItCannotPlace()
{
    QFETCH(QString, setting);
    QFETCH(QString, reason);

    AppStateFixture fixture;
    setting.replace(u"<fixture>"_qs, fixture.folder());
    reason.replace(u"<fixture>"_qs, fixture.folder());
    const QString work = fixture.folder() + u"/work"_qs;
    writeFile(work + u"/shadow_0123456789ab.mp4"_qs, 10);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    writeFile(work + u"/work/shadow_abcdef012345.mov"_qs, 10);
    fixture.defaults().set(u"shadowFolderPath"_qs, setting);
    // Naming the folder measured it; a size no scan gives stands in for that measure from here on.
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(0));
    fixture.appState().setShadowFolderSize(u"not measured"_qs);
    QSignalSpy sizeChanged(&fixture.appState(), &AppState::shadowFolderSizeChanged);

    QCOMPARE(fixture.appState().clearShadowFiles(), reason);

    QCOMPARE(entriesBelow(work),
             (QStringList{u"shadow_0123456789ab.mp4"_qs, u"work"_qs, u"work/shadow_abcdef012345.mov"_qs}));
    QTRY_VERIFY(fixture.logged().contains(failurePrefix + reason));
    QVERIFY(!fixture.logged().contains(clearedLine));
    // No scan was started: scans run one after the other, so the scan of the next folder named reports first
    // and alone.
    const QString measured = fixture.folder() + u"/measured"_qs;
    writeFile(measured + u"/shadow_0123456789ab.mp4"_qs, 1234);
    fixture.defaults().set(u"shadowFolderPath"_qs, measured);
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(1234));
    QCOMPARE(sizeChanged.count(), 1);
}

void TestShadowFolder::clearingAMissingFolderCreatesIt()
{
    AppStateFixture fixture;
    const QString shadow = fixture.folder() + u"/not yet/shadow"_qs;
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow);

    fixture.appState().clearShadowFiles();

    QVERIFY(QFileInfo(shadow).isDir());
    QTRY_VERIFY(fixture.logged().contains(clearedLine));
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

void TestShadowFolder::measuringLeavesOutWhatClearingRefuses_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder

    QTest::newRow("empty") << "";
    QTest::newRow("relative") << "work";
    QTest::newRow("blank before an absolute path") << " <fixture>/work";
}

void TestShadowFolder::measuringLeavesOutWhatClearingRefuses()
{
    QFETCH(QString, setting);

    // The size offered on the clear button is only what clearing would remove: a folder it refuses holds none,
    // whatever the working directory holds.
    AppStateFixture fixture;
    setting.replace(u"<fixture>"_qs, fixture.folder());
    const QString work = fixture.folder() + u"/work"_qs;
    writeFile(work + u"/shadow_0123456789ab.mp4"_qs, 10);
    writeFile(work + u"/work/shadow_abcdef012345.mov"_qs, 10);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    fixture.defaults().set(u"shadowFolderPath"_qs, work);
    fixture.appState().updateShadowFolderSize();
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"10 bytes"_qs);

    fixture.defaults().set(u"shadowFolderPath"_qs, setting);
    fixture.appState().updateShadowFolderSize();

    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

QTEST_GUILESS_MAIN(TestShadowFolder)
#include "tst_shadowfolder.moc"
