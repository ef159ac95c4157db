#include "ClipsteadCore/Foundation/Utf8StreamDecoder.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

class TestUtf8StreamDecoder : public QObject
{
    Q_OBJECT

private slots:
    void piecesGiveTheWholeText_data();
    void piecesGiveTheWholeText();
    void anyCutDecodesLikeTheWhole();
};

void TestUtf8StreamDecoder::piecesGiveTheWholeText_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("expected");

    const QString replacement(QChar::ReplacementCharacter);
    QTest::newRow("two-byte character split after its lead")
        << QList<QByteArray>{"\xc3", "\xa9{\"k\":\"v\"}"} << QStringLiteral("é{\"k\":\"v\"}");
    QTest::newRow("euro sign in three pieces") << QList<QByteArray>{"a\xe2", "\x82", "\xac!"} << QStringLiteral("a€!");
    QTest::newRow("emoji split in the middle") << QList<QByteArray>{"\xf0\x9f", "\x98\x80"} << QStringLiteral("😀");
    QTest::newRow("invalid byte kept as a replacement")
        << QList<QByteArray>{"a\xff", "b"} << QStringLiteral("a") + replacement + QStringLiteral("b");
    // The byte after a truncated sequence is a character of its own and must survive.
    QTest::newRow("truncated sequence followed by ascii in the next piece")
        << QList<QByteArray>{"\xe2\x82", "z"} << replacement + replacement + QStringLiteral("z");
    QTest::newRow("incomplete character at the end of the stream")
        << QList<QByteArray>{"x\xc3"} << QStringLiteral("x") + replacement;
    QTest::newRow("empty pieces") << QList<QByteArray>{"", "ok", ""} << QStringLiteral("ok");
}

void TestUtf8StreamDecoder::piecesGiveTheWholeText()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, expected);

    Utf8StreamDecoder decoder;
    QString text;
    for (const QByteArray &piece : pieces)
        text += decoder.decode(piece);
    text += decoder.finish();
    QCOMPARE(text, expected);
}

// Whatever the cut points, valid or not, the pieces decode to what decoding the bytes whole gives.
void TestUtf8StreamDecoder::anyCutDecodesLikeTheWhole()
{
    static const unsigned char alphabet[] = {'a',  0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80,
                                             0xFF, 0xC0, 0xED, 0xA0, 0xE0, 0x80, 0xF4, 0x90, 0xBF};
    QRandomGenerator random(20240611);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            bytes.append(char(alphabet[random.bounded(int(sizeof alphabet))]));

        QStringDecoder whole(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString expected = whole.decode(bytes);

        Utf8StreamDecoder decoder;
        QString text;
        for (qsizetype position = 0; position < bytes.size();) {
            const qsizetype size = qMin<qsizetype>(1 + random.bounded(3), bytes.size() - position);
            text += decoder.decode(QByteArrayView(bytes).sliced(position, size));
            position += size;
        }
        text += decoder.finish();
        if (text != expected)
            QFAIL(qPrintable(QStringLiteral("bytes %1 decode differently in pieces").arg(QString::fromLatin1(bytes.toHex(' ')))));
    }
}

QTEST_GUILESS_MAIN(TestUtf8StreamDecoder)
#include "tst_utf8streamdecoder.moc"
