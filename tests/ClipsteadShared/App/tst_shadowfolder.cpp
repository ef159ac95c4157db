// Clearing the shadow folder on a real folder: only the media the engine named there go, the user's own videos
// and everything else stay, the size measured is what clearing frees, and is measured again however the clearing
// ended; the folder measured and cleared is the one the engine writes into, whatever blanks its setting has around
// it; a stored folder that is not named by its full path is neither measured nor cleared, the default is.

#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "support/AppStateFixture.h"
#include "support/FolderTexts.h"
#include "support/UnremovableFile.h"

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
    void aClearingThatStopsIsMeasuredAgain_data();
    void aClearingThatStopsIsMeasuredAgain();
    void clearingAMissingFolderCreatesIt();
    void theFolderIsTheOneItsSettingNames_data();
    void theFolderIsTheOneItsSettingNames();
    void aFolderWrittenWithBlanksIsMeasuredAndClearedWithoutThem_data();
    void aFolderWrittenWithBlanksIsMeasuredAndClearedWithoutThem();
    void aFolderNotNamedByItsFullPathLeavesTheDefaultInUse_data();
    void aFolderNotNamedByItsFullPathLeavesTheDefaultInUse();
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

    const AppState::ShadowFilesClearing clearing = fixture.appState().clearShadowFiles();

    QCOMPARE(clearing.removed, removed.size());
    QCOMPARE(clearing.failure, std::nullopt);
    QStringList expected = before;
    for (const QString &name : removed)
        expected.removeAll(name);
    QCOMPARE(entriesBelow(shadow), expected);
    QCOMPARE(entriesBelow(outside), outsideBefore);
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(0));
    QTRY_VERIFY(fixture.logged().contains(clearedLine));
}

void TestShadowFolder::aClearingThatStopsIsMeasuredAgain_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<qint64>("leftBytes");

    // The shadow folder holds media of 1, 2 and 4 KB, named in that order; clearing goes by name.
    QTest::newRow("below a file") << "<fixture>/a file/shadow" << "cannot create the folder \"<fixture>/a file/shadow\""
                                  << qsizetype(0) << QStringList() << qint64(0);
    QTest::newRow("a file in use")
        << "<fixture>/shadow"
        << "cannot remove \"<fixture>/shadow/shadow_000000000002.mp4\": Device or resource busy" << qsizetype(1)
        << QStringList{u"shadow_000000000002.mp4"_qs, u"shadow_000000000003.mp4"_qs} << qint64(6000);
}

// What was removed before the clearing stopped stays removed, and is no longer offered: the folder is measured
// again.
void TestShadowFolder::aClearingThatStopsIsMeasuredAgain()
{
    QFETCH(QString, setting);
    QFETCH(QString, reason);
    QFETCH(qsizetype, removed);
    QFETCH(QStringList, left);
    QFETCH(qint64, leftBytes);

    AppStateFixture fixture;
    setting.replace(u"<fixture>"_qs, fixture.folder());
    reason.replace(u"<fixture>"_qs, fixture.folder());
    writeFile(fixture.folder() + u"/a file"_qs, 10);
    const QString shadow = fixture.folder() + u"/shadow"_qs;
    writeFile(shadow + u"/shadow_000000000001.mp4"_qs, 1000);
    writeFile(shadow + u"/shadow_000000000002.mp4"_qs, 2000);
    writeFile(shadow + u"/shadow_000000000003.mp4"_qs, 4000);
    const UnremovableFile inUse(shadow + u"/shadow_000000000002.mp4"_qs);
    if (!inUse.error().isEmpty())
        QSKIP(qPrintable(u"this test needs a file that cannot be removed: "_qs + inUse.error()));
    fixture.defaults().set(u"shadowFolderPath"_qs, setting);
    // Naming the folder measured it; a size no scan gives stands in for that measure from here on.
    QTRY_VERIFY(fixture.appState().shadowFolderSize() != u"0 KB"_qs);
    fixture.appState().setShadowFolderSize(u"not measured"_qs);

    const AppState::ShadowFilesClearing clearing = fixture.appState().clearShadowFiles();

    QCOMPARE(clearing.failure, reason);
    QCOMPARE(clearing.removed, removed);
    QTRY_VERIFY(fixture.logged().contains(failurePrefix + reason));
    QVERIFY(!fixture.logged().contains(clearedLine));
    if (setting == shadow)
        QCOMPARE(entriesBelow(shadow), left);
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(leftBytes));
}

void TestShadowFolder::clearingAMissingFolderCreatesIt()
{
    AppStateFixture fixture;
    const QString shadow = fixture.folder() + u"/not yet/shadow"_qs;
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow);

    QCOMPARE(fixture.appState().clearShadowFiles().removed, 0);

    QVERIFY(QFileInfo(shadow).isDir());
    QTRY_VERIFY(fixture.logged().contains(clearedLine));
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

void TestShadowFolder::theFolderIsTheOneItsSettingNames_data()
{
    FolderTexts::addRows();
}

void TestShadowFolder::theFolderIsTheOneItsSettingNames()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    AppStateFixture fixture;
    fixture.defaults().set(u"shadowFolderPath"_qs, text);

    QCOMPARE(fixture.appState().shadowFolderPath(),
             folder.isEmpty() ? SettingsDefaults::defaultValue(u"shadowFolderPath"_qs).toString() : folder);
}

void TestShadowFolder::aFolderWrittenWithBlanksIsMeasuredAndClearedWithoutThem_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder
    QTest::addColumn<QString>("folder");  // "~" stands for the home folder

    QTest::newRow("blank after a full path") << "<fixture>/tb " << "<fixture>/tb";
    QTest::newRow("blank after the home folder's") << "~/tb " << "~/tb";
    QTest::newRow("blank and tab before the home folder's") << " \t~/tb" << "~/tb";
}

// The media the engine wrote into the folder without the blanks are what the size counts and the clearing removes,
// and no folder with the blanks in its name is made.
void TestShadowFolder::aFolderWrittenWithBlanksIsMeasuredAndClearedWithoutThem()
{
    QFETCH(QString, setting);
    QFETCH(QString, folder);
    AppStateFixture fixture;
    setting.replace(u"<fixture>"_qs, fixture.folder());
    folder.replace(u"<fixture>"_qs, fixture.folder());
    if (folder.startsWith(u'~'))
        folder = QDir::homePath() + folder.sliced(1);
    const auto removeFolder = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
    writeFile(folder + u"/shadow_0123456789ab.mp4"_qs, 2048);
    writeFile(folder + u"/holiday.mp4"_qs, 4096);
    // Written by hand into the settings file: the field stores the folder without them.
    fixture.defaults().set(u"shadowFolderPath"_qs, setting);

    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(2048));
    const AppState::ShadowFilesClearing clearing = fixture.appState().clearShadowFiles();

    QCOMPARE(clearing.removed, 1);
    QCOMPARE(clearing.failure, std::nullopt);
    QCOMPARE(entriesBelow(folder), QStringList{u"holiday.mp4"_qs});
    const QStringList alike = QFileInfo(folder).dir().entryList({u"*tb*"_qs}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(alike, QStringList{u"tb"_qs});
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

void TestShadowFolder::aFolderNotNamedByItsFullPathLeavesTheDefaultInUse_data()
{
    QTest::addColumn<QString>("setting"); // "<fixture>" stands for the fixture's folder

    // Written by an earlier version, or by hand.
    QTest::newRow("empty") << "";
    QTest::newRow("relative") << "work";
    QTest::newRow("another user's home") << "~nobody/work";
}

// A stored folder that is not named by its full path would name a folder that depends on where the application
// was started: the default folder is measured and cleared instead, and the working directory's media stay.
void TestShadowFolder::aFolderNotNamedByItsFullPathLeavesTheDefaultInUse()
{
    QFETCH(QString, setting);

    AppStateFixture fixture;
    setting.replace(u"<fixture>"_qs, fixture.folder());
    const QString work = fixture.folder() + u"/work"_qs;
    writeFile(work + u"/shadow_0123456789ab.mp4"_qs, 10);
    writeFile(work + u"/work/shadow_abcdef012345.mov"_qs, 10);
    const QString byDefault = SettingsDefaults::defaultValue(u"shadowFolderPath"_qs).toString();
    writeFile(byDefault + u"/shadow_0123456789ab.mp4"_qs, 1234);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    fixture.defaults().set(u"shadowFolderPath"_qs, setting);

    QCOMPARE(fixture.appState().shadowFolderPath(), byDefault);
    fixture.appState().updateShadowFolderSize();
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), ByteCountFormat::fileSize(1234));

    const AppState::ShadowFilesClearing clearing = fixture.appState().clearShadowFiles();

    QCOMPARE(clearing.removed, 1);
    QCOMPARE(clearing.failure, std::nullopt);
    QCOMPARE(entriesBelow(byDefault), QStringList());
    QCOMPARE(entriesBelow(work),
             (QStringList{u"shadow_0123456789ab.mp4"_qs, u"work"_qs, u"work/shadow_abcdef012345.mov"_qs}));
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

QTEST_GUILESS_MAIN(TestShadowFolder)
#include "tst_shadowfolder.moc"
