#include "ClipsteadShared/Views/Task/TextFilePreviewModel.h"
#include "support/HeldFileRead.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcherBase>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TextFilePreviewModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsOnlyRegularUtf8Files_data();
    void readsOnlyRegularUtf8Files();
    void cutsALargeFileAtACharacter();
    void showsWhatTheLatestReadGave();
    void showsTheHintAtOnceWithoutAFile();
    void dropsAReadOvertakenByALaterLoad();
    void waitsForAnEarlierReadOfTheFileToReturn();

private:
    QString write(const QString &name, const QByteArray &bytes);
    // Waits until every read the model started has ended and been handed back.
    static void waitForReads(const TextFilePreviewModel &model);

    QTemporaryDir m_dir;
};

using Shown = TextFilePreviewModel::Display;

void TextFilePreviewModelTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(u"folder"_s));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(u"fifo"_s)).constData(), 0600), 0);
}

QString TextFilePreviewModelTest::write(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

void TextFilePreviewModelTest::waitForReads(const TextFilePreviewModel &model)
{
    QTRY_VERIFY(model.findChildren<QFutureWatcherBase *>().isEmpty());
}

void TextFilePreviewModelTest::readsOnlyRegularUtf8Files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("UTF-8") << write(u"transcript.txt"_s, "Hello\nW\xc3\xb6rld \xf0\x9f\x8e\xac\n")
                           << std::optional(u"Hello\nWörld 🎬\n"_s);
    QTest::newRow("empty") << write(u"empty.txt"_s, {}) << std::optional(u""_s);
    QTest::newRow("invalid byte") << write(u"latin1.txt"_s, "caf\xe9") << std::optional<QString>();
    QTest::newRow("ends inside a character") << write(u"cut.txt"_s, "price \xe2\x82") << std::optional<QString>();
    QTest::newRow("folder") << m_dir.filePath(u"folder"_s) << std::optional<QString>();
    QTest::newRow("FIFO, which would block") << m_dir.filePath(u"fifo"_s) << std::optional<QString>();
    QTest::newRow("endless device") << u"/dev/zero"_s << std::optional<QString>();
    QTest::newRow("missing") << m_dir.filePath(u"missing.txt"_s) << std::optional<QString>();
}

void TextFilePreviewModelTest::readsOnlyRegularUtf8Files()
{
    QFETCH(QString, path);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(TextFilePreviewModel::readText(path), expected);
}

void TextFilePreviewModelTest::cutsALargeFileAtACharacter()
{
    constexpr qint64 limit = TextFilePreviewModel::maxPreviewBytes;
    // "€" takes three bytes and straddles the limit; the rest of the file is never read.
    const QByteArray head(limit - 1, 'a');
    const QByteArray large = head + "\xe2\x82\xac" + QByteArray(1'000'000, 'b') + "\xff";
    const std::optional<QString> text = TextFilePreviewModel::readText(write(u"large.txt"_s, large));
    QVERIFY(text);
    QVERIFY(text->startsWith(QString::fromLatin1(head) + u"\n\n… The preview ends here"_s));
    QVERIFY2(text->endsWith(u"it shows the first 4 MB of this 5 MB file."_s), qPrintable(text->right(80)));
    QVERIFY(!text->contains(QChar::ReplacementCharacter));

    const QByteArray exact(limit, 'c');
    QCOMPARE(TextFilePreviewModel::readText(write(u"exact.txt"_s, exact)), QString::fromLatin1(exact));

    // A fault inside the part that is read still makes the file unreadable.
    QByteArray badStart = large;
    badStart[10] = '\xff';
    QCOMPARE(TextFilePreviewModel::readText(write(u"bad-start.txt"_s, badStart)), std::nullopt);
}

void TextFilePreviewModelTest::showsWhatTheLatestReadGave()
{
    TextFilePreviewModel model;
    QCOMPARE(model.display(), Shown::Placeholder);

    // The read runs in the background: the call returns with the spinner showing.
    const QString transcript = write(u"first.txt"_s, "first transcript");
    model.setFilePath(transcript);
    QCOMPARE(model.display(), Shown::Spinner);
    QCOMPARE(model.content(), QString());
    QTRY_COMPARE(model.display(), Shown::Text);
    QCOMPARE(model.content(), u"first transcript"_s);

    // Unreadable files end the spinner and leave the earlier text.
    for (const QString &unreadable : {write(u"second.txt"_s, "\xff\xfe"), m_dir.filePath(u"folder"_s)}) {
        model.setFilePath(unreadable);
        QCOMPARE(model.display(), Shown::Spinner);
        QTRY_COMPARE(model.display(), Shown::Text);
        QCOMPARE(model.content(), u"first transcript"_s);
    }

    // An empty file reads fine and shows the hint.
    model.setFilePath(write(u"blank.txt"_s, {}));
    QCOMPARE(model.display(), Shown::Spinner);
    QTRY_COMPARE(model.display(), Shown::Placeholder);

    // Coming on screen again reads the same path again.
    model.setFilePath(transcript);
    QTRY_COMPARE(model.display(), Shown::Text);
    write(u"first.txt"_s, "changed");
    model.loadContent();
    QTRY_COMPARE(model.content(), u"changed"_s);
}

void TextFilePreviewModelTest::showsTheHintAtOnceWithoutAFile()
{
    TextFilePreviewModel model;
    model.setFilePath(write(u"shown.txt"_s, "shown"));
    QTRY_COMPARE(model.display(), Shown::Text);

    QSignalSpy loading(&model, &TextFilePreviewModel::isLoadingChanged);
    for (const QString &path : {QString(), m_dir.filePath(u"missing.txt"_s)}) {
        model.setFilePath(write(u"shown.txt"_s, "shown"));
        QTRY_COMPARE(model.display(), Shown::Text);
        loading.clear();
        model.setFilePath(path);
        QCOMPARE(model.display(), Shown::Placeholder);
        QCOMPARE(model.content(), QString());
        QCOMPARE(loading.count(), 0);
    }
}

void TextFilePreviewModelTest::dropsAReadOvertakenByALaterLoad()
{
    const QString earlier = write(u"earlier.txt"_s, "earlier text");

    // Overtaken by a load that fails: what was shown before both stays.
    TextFilePreviewModel failing;
    failing.setFilePath(earlier);
    failing.setFilePath(write(u"invalid.txt"_s, "\xc3("));
    waitForReads(failing);
    QCOMPARE(failing.isLoading(), false);
    QCOMPARE(failing.content(), QString());

    // Overtaken by an empty path: the hint stays, and the spinner does not come back.
    TextFilePreviewModel cleared;
    cleared.setFilePath(earlier);
    cleared.setFilePath(QString());
    QCOMPARE(cleared.display(), Shown::Placeholder);
    waitForReads(cleared);
    QCOMPARE(cleared.display(), Shown::Placeholder);

    // Overtaken by a load that succeeds: only the later text is ever shown.
    TextFilePreviewModel overtaken;
    QSignalSpy contents(&overtaken, &TextFilePreviewModel::contentChanged);
    overtaken.setFilePath(earlier);
    overtaken.setFilePath(write(u"later.txt"_s, "later text"));
    waitForReads(overtaken);
    QCOMPARE(overtaken.content(), u"later text"_s);
    QCOMPARE(contents.count(), 1);
}

void TextFilePreviewModelTest::waitsForAnEarlierReadOfTheFileToReturn()
{
    // Another part of the application reads the file, and its read does not return; when it does, the file has
    // changed. The preview does not open the file meanwhile: it shows the spinner, then the file as it is now.
    const QString path = write(u"arriving.txt"_s, "as it was");
    HeldFileRead earlier(path, [this] { write(u"arriving.txt"_s, "as it is now"); });
    TextFilePreviewModel model;
    model.setFilePath(path);
    HeldFileRead::settleUnheldReads();
    QCOMPARE(model.display(), Shown::Spinner);

    earlier.letGo();
    QTRY_COMPARE(model.display(), Shown::Text);
    QCOMPARE(model.content(), u"as it is now"_s);
}

QTEST_GUILESS_MAIN(TextFilePreviewModelTest)
#include "tst_textfilepreviewmodel.moc"
