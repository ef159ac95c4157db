// The preview as a user sees it: which page shows while a file is read and after, what stays on screen when a
// file cannot be shown, a large file that arrives without blocking the window, and when a file is read again.

#include "ClipsteadShared/Views/Task/TextFilePreview.h"
#include "ClipsteadShared/Views/Task/TextFilePreviewModel.h"
#include "support/Screenshots.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TextFilePreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsTheShownTextWhenAFileCannotBeShown();
    void readsALargeFileWithoutBlockingTheWindow_data();
    void readsALargeFileWithoutBlockingTheWindow();
    void readsAgainWhenItComesBackOnScreen();

private:
    QString write(const QString &name, const QByteArray &bytes);
    static void waitForRead(const TextFilePreview &preview);

    QTemporaryDir m_dir;
};

void TextFilePreviewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TextFilePreviewTest::write(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

void TextFilePreviewTest::waitForRead(const TextFilePreview &preview)
{
    QTRY_VERIFY(preview.currentPage() != preview.spinnerPage());
}

void TextFilePreviewTest::keepsTheShownTextWhenAFileCannotBeShown()
{
    const QString transcript = u"[00:00] Welcome back to the channel.\n[00:04] Today we cut a long interview "
                               u"into shorts, <b>without</b> losing the good parts.\n[00:11] Let's go.\n"_s;
    TextFilePreview preview;
    preview.resize(520, 160);
    preview.show();
    QCOMPARE(preview.currentPage(), preview.placeholder());
    QCOMPARE(preview.placeholder()->text(), TextFilePreviewModel::placeholderText);
    Screenshots::save(&preview, u"TextFilePreview"_s, u"no transcript"_s);

    preview.setFilePath(write(u"transcript.txt"_s, transcript.toUtf8()));
    QCOMPARE(preview.currentPage(), preview.spinnerPage());
    waitForRead(preview);
    QCOMPARE(preview.currentPage(), preview.textView());
    // Markup in a transcript is text, not formatting.
    QCOMPARE(preview.textView()->toPlainText(), transcript);
    Screenshots::save(&preview, u"TextFilePreview"_s, u"transcript"_s);

    for (const QString &unshowable : {write(u"latin1.txt"_s, "caf\xe9 cr\xe8me"), m_dir.path()}) {
        preview.setFilePath(unshowable);
        QCOMPARE(preview.currentPage(), preview.spinnerPage());
        waitForRead(preview);
        QCOMPARE(preview.currentPage(), preview.textView());
        QCOMPARE(preview.textView()->toPlainText(), transcript);
    }

    preview.setFilePath(QString());
    QCOMPARE(preview.currentPage(), preview.placeholder());
    preview.setFilePath(write(u"empty.txt"_s, {}));
    waitForRead(preview);
    QCOMPARE(preview.currentPage(), preview.placeholder());
}

void TextFilePreviewTest::readsALargeFileWithoutBlockingTheWindow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isShown");

    const qint64 size = 3 * TextFilePreviewModel::maxPreviewBytes;
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text += "[01:02:03] Ein schöner Satz, noch einer, und noch einer. 🎬\n";
    QTest::newRow("UTF-8 text, three times the most shown") << text << true;

    QByteArray noise(size, Qt::Uninitialized);
    QRandomGenerator generator(20);
    generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / sizeof(quint32));
    QTest::newRow("binary noise") << noise << false;
}

void TextFilePreviewTest::readsALargeFileWithoutBlockingTheWindow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isShown);

    TextFilePreview preview;
    preview.show();
    // The read runs in the background: the spinner is up before any of the file was read.
    preview.setFilePath(write(u"large.txt"_s, bytes));
    QCOMPARE(preview.currentPage(), preview.spinnerPage());
    waitForRead(preview);
    if (!isShown) {
        QCOMPARE(preview.currentPage(), preview.placeholder());
        return;
    }
    QCOMPARE(preview.currentPage(), preview.textView());
    const QString shown = preview.textView()->toPlainText();
    QVERIFY(shown.startsWith(u"[01:02:03] Ein schöner Satz"_s));
    QVERIFY2(shown.size() < TextFilePreviewModel::maxPreviewBytes + 200, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(u" file."_s));
    QVERIFY(shown.contains(u"The preview ends here"_s));
}

void TextFilePreviewTest::readsAgainWhenItComesBackOnScreen()
{
    const QString path = write(u"changing.txt"_s, "first take");
    TextFilePreview preview;
    preview.setFilePath(path);
    preview.show();
    waitForRead(preview);
    QCOMPARE(preview.textView()->toPlainText(), u"first take"_s);

    write(u"changing.txt"_s, "second take");
    QTest::qWait(50);
    QCOMPARE(preview.textView()->toPlainText(), u"first take"_s);

    preview.hide();
    preview.show();
    waitForRead(preview);
    QCOMPARE(preview.textView()->toPlainText(), u"second take"_s);
}

QTEST_MAIN(TextFilePreviewTest)
#include "tst_textfilepreview.moc"
