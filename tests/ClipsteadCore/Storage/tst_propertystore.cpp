#include "ClipsteadCore/Storage/PropertyFileError.h"
#include "ClipsteadCore/Storage/PropertyStore.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A property bag of 8 KB: more than the tests leave room for, less than a buffering writer holds back until
// it closes the file, which is where a failure to write it then shows.
QString largeText()
{
    return QStringLiteral("{\"transcript\": \"%1\"}").arg(QString(8 * 1024, u'w'));
}

// What stands in the way of a save.
enum class Obstacle { fileSizeLimit, folderInTheFilesPlace, fileInTheFoldersPlace };

// One save of a sequence: which of the three items, and its text.
struct Save
{
    int item;
    QString text;
};

}

Q_DECLARE_METATYPE(QList<Save>)
Q_DECLARE_METATYPE(Obstacle)

class TestPropertyStore : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void eachFileHoldsItsItemsLastText_data();
    void eachFileHoldsItsItemsLastText();
    void aSaveNeverRewritesTheFileAReaderHasOpen();
    void aSaveThatFailsLeavesTheOldFile_data();
    void aSaveThatFailsLeavesTheOldFile();
    void aLinkInTheFilesPlaceStaysAndItsTargetIsSaved();
    void openingRemovesWhatKilledSavesLeft();
    void concurrentSavesKeepEachItemsText();
    void stampsOfManyFilesFollowTheirIds();

private:
    QString folder() const { return m_folder->filePath(QStringLiteral("properties")); }
    // The names in the folder, hidden ones included, in alphabetical order.
    QStringList namesInFolder() const
    {
        QStringList names = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestPropertyStore::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestPropertyStore::eachFileHoldsItsItemsLastText_data()
{
    QTest::addColumn<QList<Save>>("saves");

    const QString longText = QStringLiteral("{\"transcript\": \"%1\"}").arg(QString(9000, u'w'));
    QTest::newRow("first saves") << QList<Save>{{0, "{\"a\": 1}"}, {1, "{}"}, {2, "{\"é\": \"ü\"}"}};
    QTest::newRow("one item again and again") << QList<Save>{{0, "{\"a\": 1}"}, {0, "{\"a\": 12}"}, {0, "{\"a\": 123}"}};
    // A shorter text after a longer one, of the same item and of another, leaves no tail behind.
    QTest::newRow("shorter after longer")
        << QList<Save>{{0, longText}, {0, "{}"}, {1, "{\"b\": 2}"}, {1, longText}, {2, "{}"}, {1, "{\"b\": 3}"}, {2, "{\"c\": 4}"}};
    QTest::newRow("interleaved") << QList<Save>{{0, "{\"a\": 1}"}, {1, "{\"b\": 1}"}, {0, "{\"a\": 2}"},
                                                {2, "{\"c\": 1}"}, {1, "{\"b\": 2}"}, {2, "{\"c\": 2}"}, {0, ""}};
}

void TestPropertyStore::eachFileHoldsItsItemsLastText()
{
    QFETCH(QList<Save>, saves);
    const PropertyStore store(folder());
    const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    QHash<int, QString> last;
    for (const Save &save : std::as_const(saves)) {
        store.save(ids[save.item], save.text);
        last.insert(save.item, save.text);
        for (auto each = last.cbegin(); each != last.cend(); ++each)
            QCOMPARE(fileBytes(store.filePath(ids[each.key()])), each.value().toUtf8());
    }
    // Only the items' files are visible in the folder.
    QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), last.size());
}

void TestPropertyStore::aSaveNeverRewritesTheFileAReaderHasOpen()
{
    const PropertyStore store(folder());
    const QUuid id = QUuid::createUuid();
    store.save(QUuid::createUuid(), QStringLiteral("{\"other\": \"item\"}"));
    store.save(id, QStringLiteral("{\"version\": 1}"));
    QFile reader(store.filePath(id));
    QVERIFY(reader.open(QIODevice::ReadOnly));

    store.save(id, QStringLiteral("{\"version\": 2, \"longer\": true}"));

    // The open file is the whole old version; the path names the whole new one.
    QCOMPARE(reader.readAll(), QByteArray("{\"version\": 1}"));
    QCOMPARE(store.load(id), QStringLiteral("{\"version\": 2, \"longer\": true}"));
}

void TestPropertyStore::aSaveThatFailsLeavesTheOldFile_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a disk too full for the new file") << Obstacle::fileSizeLimit << "File too large";
    QTest::newRow("a folder in the file's place") << Obstacle::folderInTheFilesPlace << "Is a directory";
    QTest::newRow("a file in the folder's place") << Obstacle::fileInTheFoldersPlace << "Not a directory";
}

void TestPropertyStore::aSaveThatFailsLeavesTheOldFile()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);
    const PropertyStore store(folder());
    const QUuid id = QUuid::createUuid();
    const QString path = store.filePath(id);
    std::optional<FileSizeLimit> limit;
    switch (obstacle) {
    case Obstacle::fileSizeLimit:
        store.save(id, QStringLiteral("{\"version\": 1}"));
        limit.emplace(4096);
        break;
    case Obstacle::folderInTheFilesPlace:
        QVERIFY(QDir().mkpath(path));
        break;
    case Obstacle::fileInTheFoldersPlace:
        writeBytes(folder(), "not a folder");
        break;
    }
    const QStringList namesBefore = namesInFolder();
    const QByteArray bytesBefore = fileBytes(path);

    try {
        store.save(id, largeText());
        QFAIL("the save did not fail");
    } catch (const PropertyFileError &error) {
        QCOMPARE(error.description(), QStringLiteral("The property file “%1” could not be saved: %2").arg(path, reason));
    }
    limit.reset();
    // The old file, or what stood in its place, is as it was, and nothing was left beside it.
    QCOMPARE(fileBytes(path), bytesBefore);
    QCOMPARE(QFileInfo(path).isDir(), obstacle == Obstacle::folderInTheFilesPlace);
    QCOMPARE(namesInFolder(), namesBefore);

    // Once the obstacle is gone, the same save goes through.
    if (obstacle == Obstacle::folderInTheFilesPlace)
        QVERIFY(QDir(path).removeRecursively());
    else if (obstacle == Obstacle::fileInTheFoldersPlace)
        QVERIFY(QFile::remove(folder()));
    const std::optional<PropertyStore::FileStamp> stamp = store.save(id, largeText());
    QCOMPARE(fileBytes(path), largeText().toUtf8());
    QVERIFY(stamp && stamp == store.stamp(id));
}

void TestPropertyStore::aLinkInTheFilesPlaceStaysAndItsTargetIsSaved()
{
    const PropertyStore store(folder());
    const QString elsewhere = m_folder->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(folder()) && QDir().mkpath(elsewhere));
    // A link to a file, and a relative link to a link that leads nowhere yet.
    const QUuid linked = QUuid::createUuid();
    const QUuid chained = QUuid::createUuid();
    writeBytes(elsewhere + QStringLiteral("/linked.json"), "{\"version\": 1}");
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/linked.json"), store.filePath(linked)));
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/next"), store.filePath(chained)));
    QCOMPARE(::symlink("chained.json", QFile::encodeName(elsewhere + QStringLiteral("/next")).constData()), 0);

    for (const auto &[id, target] : {std::pair(linked, QStringLiteral("/linked.json")), std::pair(chained, QStringLiteral("/chained.json"))}) {
        const QString text = QStringLiteral("{\"saved through\": \"%1\"}").arg(target);
        const std::optional<PropertyStore::FileStamp> stamp = store.save(id, text);
        QVERIFY(QFileInfo(store.filePath(id)).isSymLink());
        QCOMPARE(fileBytes(elsewhere + target), text.toUtf8());
        QCOMPARE(store.load(id), text);
        QVERIFY(stamp && stamp == store.stamp(id));
    }
    QCOMPARE(namesInFolder().size(), 2);
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 3);
}

void TestPropertyStore::openingRemovesWhatKilledSavesLeft()
{
    const PropertyStore store(folder());
    const QUuid id = QUuid::createUuid();
    store.save(id, QStringLiteral("{\"version\": 1}"));

    // A save ended in the middle of its write, as a crash or a kill ends one: past the file size limit the
    // child gets SIGXFSZ, whose default is to end the process.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        rlimit size;
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 4096;
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::setrlimit(RLIMIT_FSIZE, &size) == 0) {
            try {
                store.save(id, largeText());
            } catch (...) {
            }
        }
        ::_exit(0);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, qPrintable(QString::number(status)));
    const QStringList leftOver = namesInFolder().filter(QRegularExpression(QStringLiteral("^\\.")));
    QCOMPARE(leftOver.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json\\.[0-9a-f]{16}$"))
                 .match(leftOver.constFirst())
                 .hasMatch(),
             qPrintable(leftOver.constFirst()));
    QCOMPARE(store.load(id), QStringLiteral("{\"version\": 1}"));

    // Another such file, empty as most are, and names of other shapes, which are not the store's to remove.
    const QString upper = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString lower = upper.toLower();
    writeBytes(folder() + QStringLiteral("/.%1.json.00ff00ff00ff00ff").arg(upper), "");
    const QStringList others = {
        QStringLiteral(".%1.json.00ff00ff00ff00ff").arg(lower),  QStringLiteral(".%1.json.00FF00FF00FF00FF").arg(upper),
        QStringLiteral(".%1.json.00ff00ff00ff00f").arg(upper),   QStringLiteral(".%1.json.00ff00ff00ff00ff0").arg(upper),
        QStringLiteral("%1.json.00ff00ff00ff00ff").arg(upper),   QStringLiteral(".%1.json").arg(upper),
        QStringLiteral(".%1.txt.00ff00ff00ff00ff").arg(upper),   QStringLiteral(".%1.json.00ff00ff00ff00fg").arg(upper),
        QStringLiteral(".%1.json.00ff00ff00ff00ff").arg(upper.mid(1)), QStringLiteral(".notes"),
    };
    for (const QString &name : others)
        writeBytes(folder() + u'/' + name, "kept");

    const PropertyStore reopened(folder());
    QStringList expected = others;
    expected << QFileInfo(store.filePath(id)).fileName();
    expected.sort();
    QCOMPARE(namesInFolder(), expected);
    QCOMPARE(reopened.load(id), QStringLiteral("{\"version\": 1}"));
}

void TestPropertyStore::concurrentSavesKeepEachItemsText()
{
    // Two writers over one folder, as two running editions are: each reads its file back after every save.
    // Meanwhile the store is opened again and again, as editions starting do, which removes what looks like
    // the hidden files of cut-short saves: the writers' own, while they fill them.
    std::atomic<int> foreignReads = 0;
    std::atomic<int> failedSaves = 0;
    const auto writer = [this, &foreignReads, &failedSaves] {
        const PropertyStore store(folder());
        const QUuid id = QUuid::createUuid();
        for (int version = 0; version < 300; ++version) {
            const QString text = QStringLiteral("{\"%1\": \"%2\"}").arg(id.toString(), QString(version % 50, u'x'));
            try {
                store.save(id, text);
            } catch (const PropertyFileError &) {
                ++failedSaves;
            }
            if (store.load(id) != text)
                ++foreignReads;
        }
    };
    QVERIFY(QDir().mkpath(folder()));
    std::atomic<bool> writing = true;
    std::thread opener([this, &writing] {
        while (writing) {
            const PropertyStore opened(folder());
        }
    });
    std::thread first(writer);
    std::thread second(writer);
    first.join();
    second.join();
    writing = false;
    opener.join();
    QCOMPARE(failedSaves.load(), 0);
    QCOMPARE(foreignReads.load(), 0);
}

void TestPropertyStore::stampsOfManyFilesFollowTheirIds()
{
    // Enough files that the look-ups are shared out, with gaps and an odd one across the shares.
    const PropertyStore store(folder());
    QList<QUuid> ids;
    for (int i = 0; i < 1100; ++i)
        ids << QUuid::createUuid();
    const auto expectsFile = [](int i) { return i % 3 != 0 && i != 700; };

    const auto noFolderYet = store.stamps(ids);
    QCOMPARE(qsizetype(noFolderYet.size()), ids.size());
    QVERIFY(std::none_of(noFolderYet.begin(), noFolderYet.end(), [](const auto &stamp) { return stamp.has_value(); }));

    for (int i = 0; i < ids.size(); ++i) {
        if (i == 700)
            QVERIFY(QDir().mkpath(store.filePath(ids[i])));
        else if (expectsFile(i))
            store.save(ids[i], QStringLiteral("{\"item\": %1}").arg(i));
    }
    const auto stamps = store.stamps(ids);
    QCOMPARE(qsizetype(stamps.size()), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        QVERIFY2(stamps[size_t(i)].has_value() == expectsFile(i), qPrintable(QString::number(i)));
        QVERIFY2(stamps[size_t(i)] == store.stamp(ids[i]), qPrintable(QString::number(i)));
    }
    // The files are named as every edition names them.
    for (const QUuid &id : ids.first(20))
        QCOMPARE(store.filePath(id), folder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
}

QTEST_GUILESS_MAIN(TestPropertyStore)
#include "tst_propertystore.moc"
