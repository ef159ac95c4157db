#include "ClipsteadCore/Foundation/JsonReader.h"

#include <QTest>

class JsonReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsMembersStrictly_data();
    void readsMembersStrictly();
    void namesTheFailingPath();
    void rejectsTextThatIsNotJson();
};

namespace {

QVariant read(const JsonReader &value, const QString &kind)
{
    if (kind == QLatin1String("integer"))
        return value.integer();
    if (kind == QLatin1String("number"))
        return value.number();
    if (kind == QLatin1String("boolean"))
        return value.boolean();
    if (kind == QLatin1String("string"))
        return value.string();
    if (kind == QLatin1String("present"))
        return value.isPresent();
    return value.strings();
}

}

void JsonReaderTest::readsMembersStrictly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("kind");
    // Invalid: the read must fail with a text holding `failure`.
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("failure");

    const QString notInteger = QStringLiteral("\"v\" is not an integer");
    const QString missing = QStringLiteral("\"v\" is missing");
    QTest::newRow("integer") << QByteArray(R"({"v":120})") << "integer" << QVariant(qint64(120)) << "";
    QTest::newRow("negative integer") << QByteArray(R"({"v":-7})") << "integer" << QVariant(qint64(-7)) << "";
    QTest::newRow("largest integer") << QByteArray(R"({"v":9223372036854775807})") << "integer"
                                     << QVariant(std::numeric_limits<qint64>::max()) << "";
    QTest::newRow("integral with fraction digits") << QByteArray(R"({"v":120.0})") << "integer"
                                                   << QVariant(qint64(120)) << "";
    QTest::newRow("fraction") << QByteArray(R"({"v":1.5})") << "integer" << QVariant() << notInteger;
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"v":1e19})") << "integer" << QVariant() << notInteger;
    QTest::newRow("integer as text") << QByteArray(R"({"v":"120"})") << "integer" << QVariant() << notInteger;
    QTest::newRow("integer null") << QByteArray(R"({"v":null})") << "integer" << QVariant() << missing;
    QTest::newRow("integer absent") << QByteArray(R"({"w":1})") << "integer" << QVariant() << missing;
    QTest::newRow("number with fraction") << QByteArray(R"({"v":0.5})") << "number" << QVariant(0.5) << "";
    QTest::newRow("whole number") << QByteArray(R"({"v":500})") << "number" << QVariant(500.0) << "";
    QTest::newRow("number as text") << QByteArray(R"({"v":"0.5"})") << "number" << QVariant()
                                    << "\"v\" is not a number";
    QTest::newRow("number null") << QByteArray(R"({"v":null})") << "number" << QVariant() << missing;
    QTest::newRow("true") << QByteArray(R"({"v":true})") << "boolean" << QVariant(true) << "";
    QTest::newRow("false") << QByteArray(R"({"v":false})") << "boolean" << QVariant(false) << "";
    QTest::newRow("one is no Boolean") << QByteArray(R"({"v":1})") << "boolean" << QVariant()
                                      << "\"v\" is not a Boolean";
    QTest::newRow("text") << QByteArray(R"({"v":"é \n"})") << "string" << QVariant(QStringLiteral("é \n")) << "";
    QTest::newRow("number is no text") << QByteArray(R"({"v":3})") << "string" << QVariant() << "\"v\" is not a text";
    QTest::newRow("texts") << QByteArray(R"({"v":["a","b"]})") << "strings"
                           << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << "";
    QTest::newRow("empty texts") << QByteArray(R"({"v":[]})") << "strings" << QVariant(QStringList()) << "";
    QTest::newRow("texts with a number") << QByteArray(R"({"v":["a",1]})") << "strings" << QVariant()
                                         << "\"v[1]\" is not a text";
    QTest::newRow("texts as object") << QByteArray(R"({"v":{}})") << "strings" << QVariant() << "\"v\" is not an array";
    QTest::newRow("present") << QByteArray(R"({"v":"x"})") << "present" << QVariant(true) << "";
    QTest::newRow("present though false") << QByteArray(R"({"v":false})") << "present" << QVariant(true) << "";
    QTest::newRow("null is not present") << QByteArray(R"({"v":null})") << "present" << QVariant(false) << "";
    QTest::newRow("absent") << QByteArray(R"({"w":1})") << "present" << QVariant(false) << "";
    QTest::newRow("array at the top") << QByteArray(R"([1])") << "integer" << QVariant()
                                      << "the top level is not an object";
}

void JsonReaderTest::readsMembersStrictly()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, kind);
    QFETCH(QVariant, expected);
    QFETCH(QString, failure);

    try {
        const QVariant value = read(JsonReader::parse(json).member(QStringLiteral("v")), kind);
        QVERIFY2(expected.isValid(), qPrintable(QStringLiteral("read %1").arg(value.toString())));
        QCOMPARE(value, expected);
    } catch (const JsonReader::Error &error) {
        QVERIFY2(!expected.isValid(), qPrintable(error.description()));
        QVERIFY2(error.description().contains(failure), qPrintable(error.description()));
    }
}

void JsonReaderTest::namesTheFailingPath()
{
    const JsonReader root = JsonReader::parse(R"({"a":{"b":[{"c":"x"},{"d":"y"}]}})");
    const QList<JsonReader> elements = root.member(QStringLiteral("a")).member(QStringLiteral("b")).elements();
    QCOMPARE(elements.size(), 2);
    QCOMPARE(elements[0].member(QStringLiteral("c")).string(), QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(JsonReader::Error, elements[1].member(QStringLiteral("c")).string());
    try {
        elements[1].member(QStringLiteral("c")).string();
    } catch (const JsonReader::Error &error) {
        QCOMPARE(error.description(), QStringLiteral("The data couldn't be read because \"a.b[1].c\" is missing."));
    }
}

void JsonReaderTest::rejectsTextThatIsNotJson()
{
    for (const QByteArray &text : {QByteArray("<html></html>"), QByteArray(), QByteArray(R"({"a":)")}) {
        for (const bool asDocument : {false, true}) {
            try {
                if (asDocument)
                    JsonReader::document(text);
                else
                    JsonReader::parse(text);
                QFAIL(text.constData());
            } catch (const JsonReader::Error &error) {
                const QString prefix = QStringLiteral("The data couldn't be read because it isn't valid JSON");
                QVERIFY2(error.description().startsWith(prefix), qPrintable(error.description()));
            }
        }
    }
}

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "tst_jsonreader.moc"
