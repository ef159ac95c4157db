#include "ClipsteadCore/Storage/PropertyFileError.h"
#include "ClipsteadCore/Storage/PropertyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One save of a sequence: which of the three items, and its text.
struct Save
{
    int item;
    QString text;
};

}

Q_DECLARE_METATYPE(QList<Save>)

class TestPropertyStore : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void eachFileHoldsItsItemsLastText_data();
    void eachFileHoldsItsItemsLastText();
    void aSaveNeverRewritesTheFileAReaderHasOpen();
    void targetsThatAreNoRegularFile();
    void concurrentSavesKeepEachItemsText();
    void stampsOfManyFilesFollowTheirIds();

private:
    QString folder() const { return m_folder->filePath(QStringLiteral("properties")); }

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

void TestPropertyStore::targetsThatAreNoRegularFile()
{
    const PropertyStore store(folder());
    const QUuid id = QUuid::createUuid();
    QVERIFY(QDir().mkpath(store.filePath(id)));

    QVERIFY_THROWS_EXCEPTION(PropertyFileError, store.save(id, QStringLiteral("{}")));
    QVERIFY(QFileInfo(store.filePath(id)).isDir());
}

void TestPropertyStore::concurrentSavesKeepEachItemsText()
{
    // Two writers over one folder, as two running editions are: each reads its file back after every save.
    std::atomic<int> foreignReads = 0;
    const auto writer = [this, &foreignReads] {
        const PropertyStore store(folder());
        const QUuid id = QUuid::createUuid();
        for (int version = 0; version < 300; ++version) {
            const QString text = QStringLiteral("{\"%1\": \"%2\"}").arg(id.toString(), QString(version % 50, u'x'));
            store.save(id, text);
            if (store.load(id) != text)
                ++foreignReads;
        }
    };
    std::thread first(writer);
    std::thread second(writer);
    first.join();
    second.join();
    QCOMPARE(foreignReads.load(), 0);
}

QTEST_GUILESS_MAIN(TestPropertyStore)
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

#include "tst_propertystore.moc"
