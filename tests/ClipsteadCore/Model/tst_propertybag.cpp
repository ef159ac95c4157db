/*
 * Tests the typed property bag that a Job carries as JSON text: coerced reads of each kind, writes
 * and merges that rewrite the text sorted and indented, the reserved subset of keys, and change
 * notification. itemWithBag builds a Job holding any text, valid JSON or not. read and write route
 * a typed property call by Kind or by the variant's type, and compareRead compares results with
 * two NaNs counting as equal. Each data-driven slot pairs a _data table with a same-named test
 * that pulls columns by QFETCH. ScopedLocale changes the C library locale for one test and
 * restores it when it goes out of scope.
 */
#include "ClipsteadCore/Model/Job.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// Picks the type of the property<T> read: Text is QString, Whole is qint64, Double is double, Flag
// is bool and Url is QUrl.
enum class Kind { Text, Whole, Double, Flag, Url };

// The indented text the bag is written in: one member per line, four spaces, a closing newline.
QString bagText(const QStringList &members)
{
    // An empty list gives "{\n}\n" with no blank line inside; for example bagText({"\"a\": 1"})
    // gives "{\n    \"a\": 1\n}\n".
    if (members.isEmpty())
        return QStringLiteral("{\n}\n");
    QStringList lines;
    for (const QString &member : members)
        lines.append(QStringLiteral("    ") + member);
    // Members are joined with ",\n", so the last one has no comma; a nested member must carry its
    // own deeper indentation, as in the merge table.
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n");
}

// The text goes in exactly as given, so tests can start from text that is not JSON or not an
// object.
std::shared_ptr<Job> itemWithBag(const QString &propertiesJSON)
{
    auto job = std::make_shared<Job>(QStringLiteral("Bag"), QUuid::createUuid());
    job->setPropertiesJSON(propertiesJSON);
    return job;
}

// The typed read as a variant: invalid when absent.
QVariant read(const Primitive &item, Kind kind, const QString &key)
{
    // The generic lambda is instantiated once per T; it turns the optional returned by property<T>
    // into a variant holding T, or an invalid variant when there is no reading.
    const auto wrap = [](const auto &value) { return value ? QVariant::fromValue(*value) : QVariant(); };
    switch (kind) {
    case Kind::Text:
        return wrap(item.property<QString>(key));
    case Kind::Whole:
        return wrap(item.property<qint64>(key));
    case Kind::Double:
        return wrap(item.property<double>(key));
    case Kind::Flag:
        return wrap(item.property<bool>(key));
    case Kind::Url:
        return wrap(item.property<QUrl>(key));
    }
    // Reached by no listed enumerator; it only gives the function a return on every path.
    return {};
}

// Writes the variant's value with the kind its type names; an invalid variant removes the key.
void write(Primitive &item, const QVariant &value, const QString &key)
{
    // An invalid variant has UnknownType and is written as std::nullopt, which removes the key;
    // whole numbers must be built with fromValue<qint64> so they land on LongLong, since a plain
    // int would reach the default case.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        item.setProperty(std::nullopt, key);
        break;
    case QMetaType::QString:
        item.setProperty(value.toString(), key);
        break;
    case QMetaType::LongLong:
        item.setProperty(value.toLongLong(), key);
        break;
    case QMetaType::Double:
        item.setProperty(value.toDouble(), key);
        break;
    case QMetaType::Bool:
        item.setProperty(value.toBool(), key);
        break;
    case QMetaType::QUrl:
        item.setProperty(value.toUrl(), key);
        break;
    default:
        // QFAIL records the failure and returns from this helper only; the calling test goes on to
        // its own checks.
        QFAIL("unexpected value type in the table");
    }
}

// Validity is checked first, so an absent expectation needs only an absent result; the type check
// keeps a whole 42 from matching a double 42.
void compareRead(const QVariant &actual, const QVariant &expected)
{
    QCOMPARE(actual.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(actual.typeId(), expected.typeId());
    // NaN never compares equal to itself, so two NaNs are accepted explicitly; the failure message
    // shows the value that was read.
    if (expected.typeId() == QMetaType::Double) {
        const double got = actual.toDouble();
        const double want = expected.toDouble();
        QVERIFY2(got == want || (std::isnan(got) && std::isnan(want)), qPrintable(QString::number(got)));
    } else {
        QCOMPARE(actual, expected);
    }
}

// Switches the C library to a user locale for the life of the object.
class ScopedLocale
{
public:
    // The current locale name is copied into m_previous before the change, because the string
    // setlocale returns can be overwritten by its next call.
    explicit ScopedLocale(const char *name)
        : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        // setlocale returns null and leaves the locale unchanged when the requested locale is
        // unavailable.
        m_active = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Restores the saved name even when activation failed, in which case the locale is set to what
    // it already was.
    ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.constData()); }
    bool isActive() const { return m_active; }

private:
    QByteArray m_previous;
    bool m_active = false;
};

}

// Lets Kind serve as a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(Kind)

class PropertyBagTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot ending in _data first and then runs the slot of the same name once per
    // row it added.
    void typedReadCoercesStoredValues_data();
    void typedReadCoercesStoredValues();
    void typedReadIgnoresTheUserDecimalComma_data();
    void typedReadIgnoresTheUserDecimalComma();
    void typedReadOfBagThatIsNoObjectIsAbsent_data();
    void typedReadOfBagThatIsNoObjectIsAbsent();
    void writeStoresEachKindAndRewritesSorted_data();
    void writeStoresEachKindAndRewritesSorted();
    void rewritingStoredValueKeepsTextAndNotifiesNobody_data();
    void rewritingStoredValueKeepsTextAndNotifiesNobody();
    void firstWriteIntoHandWrittenBagChangesOnlyLayout();
    void mergeKeepsOrOverwrites_data();
    void mergeKeepsOrOverwrites();
    void reservedSubsetHoldsOnlyLowerCaseCsKeys_data();
    void reservedSubsetHoldsOnlyLowerCaseCsKeys();
    void readsFollowEveryNewText();
};

void PropertyBagTest::typedReadCoercesStoredValues_data()
{
    // stored is the raw JSON text of one value, spliced unchanged into the bag by the test.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariant>("expected");

    // An invalid variant is the expectation for a read that has no result.
    const QVariant absent;
    // Wrapping as qint64 gives typeId LongLong, the type a Whole read returns.
    const auto whole = [](qint64 value) { return QVariant::fromValue<qint64>(value); };

    // Whole numbers from text: an optional sign and digits, nothing else, within 64 bits.
    QTest::newRow("text 42 as whole") << R"("42")" << Kind::Whole << whole(42);
    QTest::newRow("text +42 as whole") << R"("+42")" << Kind::Whole << whole(42);
    QTest::newRow("text -7 as whole") << R"("-7")" << Kind::Whole << whole(-7);
    // No trimming: a leading blank makes the whole text unreadable as a number.
    QTest::newRow("text with leading blank as whole") << R"(" 42")" << Kind::Whole << absent;
    QTest::newRow("text 4.2 as whole") << R"("4.2")" << Kind::Whole << absent;
    QTest::newRow("text 42abc as whole") << R"("42abc")" << Kind::Whole << absent;
    QTest::newRow("empty text as whole") << R"("")" << Kind::Whole << absent;
    QTest::newRow("sign alone as whole") << R"("-")" << Kind::Whole << absent;
    // Both 64-bit limits read exactly, and one past the maximum is absent rather than wrapped or
    // clamped.
    QTest::newRow("text 64-bit maximum as whole") << R"("9223372036854775807")" << Kind::Whole
                                                  << whole(std::numeric_limits<qint64>::max());
    QTest::newRow("text 64-bit minimum as whole") << R"("-9223372036854775808")" << Kind::Whole
                                                  << whole(std::numeric_limits<qint64>::min());
    QTest::newRow("text past 64 bits as whole") << R"("9223372036854775808")" << Kind::Whole << absent;

    // Whole numbers from numbers: truncated toward zero, absent outside 64 bits.
    QTest::newRow("number 2.5 as whole") << "2.5" << Kind::Whole << whole(2);
    QTest::newRow("number -2.5 as whole") << "-2.5" << Kind::Whole << whole(-2);
    QTest::newRow("integer 64-bit maximum as whole") << "9223372036854775807" << Kind::Whole
                                                     << whole(std::numeric_limits<qint64>::max());
    // 1e19 is above the qint64 maximum of about 9.22e18, so it is absent and not saturated.
    QTest::newRow("number 1e19 as whole") << "1e19" << Kind::Whole << absent;
    QTest::newRow("number -1e19 as whole") << "-1e19" << Kind::Whole << absent;
    // A JSON true reads as the whole number 1.
    QTest::newRow("true as whole") << "true" << Kind::Whole << whole(1);

    // Floating-point numbers from text: strtod's whole-text rules in the C locale.
    QTest::newRow("text 4.2 as double") << R"("4.2")" << Kind::Double << QVariant(4.2);
    QTest::newRow("text 1e3 as double") << R"("1e3")" << Kind::Double << QVariant(1000.0);
    QTest::newRow("text -0.5 as double") << R"("-0.5")" << Kind::Double << QVariant(-0.5);
    // Hexadecimal floating text is accepted: 0x1p4 is 1 times 2 to the 4th, which is 16.
    QTest::newRow("hexadecimal text as double") << R"("0x1p4")" << Kind::Double << QVariant(16.0);
    QTest::newRow("text inf as double") << R"("-inf")" << Kind::Double
                                        << QVariant(-std::numeric_limits<double>::infinity());
    QTest::newRow("text nan as double") << R"("nan")" << Kind::Double
                                        << QVariant(std::numeric_limits<double>::quiet_NaN());
    // Leading and trailing whitespace both make the read absent, even though strtod itself would
    // skip leading whitespace.
    QTest::newRow("text with leading blank as double") << R"(" 4.2")" << Kind::Double << absent;
    QTest::newRow("text with leading tab as double") << R"("\t4.2")" << Kind::Double << absent;
    QTest::newRow("text with trailing blank as double") << R"("4.2 ")" << Kind::Double << absent;
    // The JSON escape decodes to a NUL character inside the text, and the digits after it must
    // still count, so the read is absent rather than 4.
    QTest::newRow("text with embedded NUL as double") << R"("4\u00002")" << Kind::Double << absent;
    QTest::newRow("decimal comma as double") << R"("4,2")" << Kind::Double << absent;
    QTest::newRow("empty text as double") << R"("")" << Kind::Double << absent;
    // A JSON integer and false read as the doubles 3.0 and 0.0.
    QTest::newRow("integer as double") << "3" << Kind::Double << QVariant(3.0);
    QTest::newRow("false as double") << "false" << Kind::Double << QVariant(0.0);

    // Flags.
    QTest::newRow("text TRUE as flag") << R"("TRUE")" << Kind::Flag << QVariant(true);
    QTest::newRow("text 1 as flag") << R"("1")" << Kind::Flag << QVariant(true);
    QTest::newRow("text False as flag") << R"("False")" << Kind::Flag << QVariant(false);
    QTest::newRow("text 0 as flag") << R"("0")" << Kind::Flag << QVariant(false);
    QTest::newRow("text yes as flag") << R"("yes")" << Kind::Flag << absent;
    QTest::newRow("true as flag") << "true" << Kind::Flag << QVariant(true);
    QTest::newRow("number 0 as flag") << "0" << Kind::Flag << QVariant(false);
    // Any nonzero number is true, so 0.5 reads as true.
    QTest::newRow("number 0.5 as flag") << "0.5" << Kind::Flag << QVariant(true);

    // Text from numbers: the shortest decimal text, integral values without a fraction.
    QTest::newRow("number 3 as text") << "3" << Kind::Text << QVariant(QStringLiteral("3"));
    QTest::newRow("number 1080.0 as text") << "1080.0" << Kind::Text << QVariant(QStringLiteral("1080"));
    QTest::newRow("number 2.5 as text") << "2.5" << Kind::Text << QVariant(QStringLiteral("2.5"));
    QTest::newRow("number 0.1 as text") << "0.1" << Kind::Text << QVariant(QStringLiteral("0.1"));
    // The 64-bit maximum comes back as its exact digits, not a rounded double form.
    QTest::newRow("integer 64-bit maximum as text") << "9223372036854775807" << Kind::Text
                                                    << QVariant(QStringLiteral("9223372036854775807"));
    // Flags read as text give "1" and "0", not "true" and "false".
    QTest::newRow("true as text") << "true" << Kind::Text << QVariant(QStringLiteral("1"));
    QTest::newRow("false as text") << "false" << Kind::Text << QVariant(QStringLiteral("0"));
    // Text reads back exactly, blanks included.
    QTest::newRow("text as text") << R"(" x ")" << Kind::Text << QVariant(QStringLiteral(" x "));

    // What has no reading of the kind.
    QTest::newRow("null as text") << "null" << Kind::Text << absent;
    QTest::newRow("null as flag") << "null" << Kind::Flag << absent;
    QTest::newRow("array as text") << R"(["a"])" << Kind::Text << absent;
    QTest::newRow("object as double") << R"({"a": 1})" << Kind::Double << absent;
    QTest::newRow("object as whole") << R"({"a": 1})" << Kind::Whole << absent;

    // URLs.
    QTest::newRow("URL text as URL") << R"("https://example.com/watch?v=1")" << Kind::Url
                                     << QVariant(QUrl(QStringLiteral("https://example.com/watch?v=1")));
    // The blank in the path is percent-encoded as %20 in the read URL.
    QTest::newRow("text with blank as URL") << R"("https://example.com/a b")" << Kind::Url
                                            << QVariant(QUrl(QStringLiteral("https://example.com/a%20b")));
    // The unclosed bracket makes the URL invalid, so the read is absent; empty text is absent too.
    QTest::newRow("malformed URL text as URL") << R"("http://[::1")" << Kind::Url << absent;
    QTest::newRow("empty text as URL") << R"("")" << Kind::Url << absent;
    // A number reads as a relative URL made of its text form.
    QTest::newRow("number as URL") << "5" << Kind::Url << QVariant(QUrl(QStringLiteral("5")));
    QTest::newRow("array as URL") << R"(["https://example.com"])" << Kind::Url << absent;
}

void PropertyBagTest::typedReadCoercesStoredValues()
{
    QFETCH(QString, stored);
    QFETCH(Kind, kind);
    QFETCH(QVariant, expected);

    // The neighbouring "other" key checks that the read picks the right member; a missing key must
    // be absent for every kind.
    const auto item = itemWithBag(QStringLiteral(R"({"other": "x", "value": )") + stored + u'}');
    compareRead(read(*item, kind, QStringLiteral("value")), expected);
    QVERIFY(!read(*item, kind, QStringLiteral("missing")).isValid());
}

void PropertyBagTest::typedReadIgnoresTheUserDecimalComma_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariant>("expected");

    // The same kinds of rows as the main table, but read while the C locale uses a decimal comma.
    QTest::newRow("text 4.2 as double") << R"("4.2")" << Kind::Double << QVariant(4.2);
    QTest::newRow("text 4,2 as double") << R"("4,2")" << Kind::Double << QVariant();
    QTest::newRow("number 2.5 as text") << "2.5" << Kind::Text << QVariant(QStringLiteral("2.5"));
    QTest::newRow("text 1e-3 as double") << R"("1e-3")" << Kind::Double << QVariant(0.001);
}

void PropertyBagTest::typedReadIgnoresTheUserDecimalComma()
{
    QFETCH(QString, stored);
    QFETCH(Kind, kind);
    QFETCH(QVariant, expected);

    // The object lives to the end of the function, so both the read and the write below run in the
    // comma locale.
    const ScopedLocale german("de_DE.UTF-8");
    // A missing locale fails the test rather than skipping it.
    QVERIFY2(german.isActive(), "the de_DE.UTF-8 locale is not installed (scripts/setup installs locales-all)");
    // Confirms the C library now uses a comma, so passing rows show the bag's number handling does
    // not follow the locale.
    QCOMPARE(std::localeconv()->decimal_point, ",");

    const auto item = itemWithBag(QStringLiteral(R"({"value": )") + stored + u'}');
    compareRead(read(*item, kind, QStringLiteral("value")), expected);

    // Writes must not take on the comma either: 0.25 is stored with a point and reads back as the
    // text "0.25".
    item->setProperty(0.25, QStringLiteral("written"));
    QCOMPARE(item->property<QString>(QStringLiteral("written")), QStringLiteral("0.25"));
}

void PropertyBagTest::typedReadOfBagThatIsNoObjectIsAbsent_data()
{
    QTest::addColumn<QString>("propertiesJSON");

    // None of these texts parses as a JSON object.
    QTest::newRow("not JSON") << "value: 1";
    QTest::newRow("array") << R"([{"value": "1"}])";
    QTest::newRow("scalar") << "1";
    QTest::newRow("empty") << "";
    QTest::newRow("object cut short") << R"({"value": "1")";
}

void PropertyBagTest::typedReadOfBagThatIsNoObjectIsAbsent()
{
    QFETCH(QString, propertiesJSON);

    const auto item = itemWithBag(propertiesJSON);
    for (const Kind kind : {Kind::Text, Kind::Whole, Kind::Double, Kind::Flag, Kind::Url})
        QVERIFY(!read(*item, kind, QStringLiteral("value")).isValid());
    // Reads and the reserved subset leave the text untouched, so it stays exactly as set,
    // unparsable or not.
    QVERIFY(item->reservedProperties().isEmpty());
    QCOMPARE(item->propertiesJSON(), propertiesJSON);
}

void PropertyBagTest::writeStoresEachKindAndRewritesSorted_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("after");

    const QString empty = QStringLiteral("{}");
    // Quotes in the value are escaped with backslashes while the slash is written as is.
    QTest::newRow("text") << empty << "k" << QVariant(QStringLiteral("a \"quoted\" / text"))
                          << bagText({R"("k": "a \"quoted\" / text")"});
    QTest::newRow("whole number") << empty << "k" << QVariant::fromValue<qint64>(1080) << bagText({R"("k": 1080)"});
    QTest::newRow("64-bit whole number") << empty << "k" << QVariant::fromValue(std::numeric_limits<qint64>::min())
                                         << bagText({R"("k": -9223372036854775808)"});
    QTest::newRow("double") << empty << "k" << QVariant(2.5) << bagText({R"("k": 2.5)"});
    // An integral double is written without a fraction, the same as the whole number 1080.
    QTest::newRow("integral double") << empty << "k" << QVariant(1080.0) << bagText({R"("k": 1080)"});
    QTest::newRow("flag") << empty << "k" << QVariant(false) << bagText({R"("k": false)"});
    QTest::newRow("URL") << empty << "k" << QVariant(QUrl(QStringLiteral("https://example.com/a b")))
                         << bagText({R"("k": "https://example.com/a%20b")"});
    // Sorting is by character code: B is 66, _ is 95, a is 97 and b is 98, giving B, _, a, b.
    QTest::newRow("keys sorted by character code")
        << R"({"b": 1, "_": 2, "B": 3})" << "a" << QVariant(QStringLiteral("x"))
        << bagText({R"("B": 3)", R"("_": 2)", R"("a": "x")", R"("b": 1)"});
    QTest::newRow("replaces existing value") << R"({"k": "old", "z": null})" << "k" << QVariant(true)
                                             << bagText({R"("k": true)", R"("z": null)"});
    // Text that is not an object is replaced by a new object holding only the written key; the old
    // array content is dropped.
    QTest::newRow("into text that is not JSON") << "not json" << "k" << QVariant(QStringLiteral("v"))
                                                << bagText({R"("k": "v")"});
    QTest::newRow("into an array") << R"([{"old": 1}])" << "k" << QVariant(QStringLiteral("v"))
                                   << bagText({R"("k": "v")"});
    QTest::newRow("remove existing key") << R"({"k": 1, "z": 2})" << "k" << QVariant() << bagText({R"("z": 2)"});
    // Removing a key that is not there still rewrites compact, unsorted text as sorted and
    // indented.
    QTest::newRow("remove missing key still rewrites") << R"({"z":2,"a":1})" << "k" << QVariant()
                                                       << bagText({R"("a": 1)", R"("z": 2)"});
    QTest::newRow("remove from empty bag") << empty << "k" << QVariant() << bagText({});
    // A value without a JSON form leaves the key as it was; the bag is still rewritten.
    QTest::newRow("NaN keeps old value") << R"({"k":1})" << "k" << QVariant(std::numeric_limits<double>::quiet_NaN())
                                         << bagText({R"("k": 1)"});
    // Infinity has no JSON form, so an empty bag stays without the key but is rewritten as
    // "{\n}\n".
    QTest::newRow("infinity stays missing") << empty << "k" << QVariant(std::numeric_limits<double>::infinity())
                                            << bagText({});
    // An empty QUrl, like NaN, leaves the stored value in place.
    QTest::newRow("invalid URL keeps old value") << R"({"k":"https://example.com"})" << "k" << QVariant(QUrl())
                                                 << bagText({R"("k": "https://example.com")"});
}

void PropertyBagTest::writeStoresEachKindAndRewritesSorted()
{
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, after);

    const auto item = itemWithBag(before);
    write(*item, value, key);
    // The whole text is compared exactly, so layout counts as much as content.
    QCOMPARE(item->propertiesJSON(), after);
}

void PropertyBagTest::rewritingStoredValueKeepsTextAndNotifiesNobody_data()
{
    QTest::addColumn<QVariant>("value");

    // Each value is written twice by the test; the second write must find nothing to change.
    QTest::newRow("text") << QVariant(QStringLiteral("ünïcode / \"text\"\n"));
    QTest::newRow("whole number") << QVariant::fromValue(std::numeric_limits<qint64>::max());
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("large double") << QVariant(1e20);
    // Large whole doubles must come out with identical text on the second write.
    QTest::newRow("whole double Qt writes with an exponent") << QVariant(1e16);
    QTest::newRow("negative whole double with an exponent") << QVariant(-1e16);
    QTest::newRow("whole double near the 64-bit edge") << QVariant(9.2e18);
    QTest::newRow("integral double") << QVariant(1080.0);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("flag") << QVariant(true);
    // Upper-case scheme and host, a blank and a non-ASCII character test that the stored form of
    // the URL is stable when written again.
    QTest::newRow("URL") << QVariant(QUrl(QStringLiteral("HTTPS://Example.com/a b?q=ü")));
    QTest::newRow("removal") << QVariant();
}

void PropertyBagTest::rewritingStoredValueKeepsTextAndNotifiesNobody()
{
    QFETCH(QVariant, value);

    // Nested content with unsorted inner keys checks that a rewrite leaves nested members stable
    // too.
    const auto item = itemWithBag(QStringLiteral(R"({"a": [1, {"y": 2, "x": 1.5}], "z": "zz"})"));
    // The first write normalizes the layout; the text is captured only after it.
    write(*item, value, QStringLiteral("k"));
    const QString written = item->propertiesJSON();

    // The spy is attached after the first write, so it counts only the calls below.
    QSignalSpy spy(item.get(), &Primitive::propertiesJSONChanged);
    // A repeated write, an empty merge and a merge of the reserved subset with overwrite must all
    // leave the text alone and emit no signal; the subset is empty here, since no key begins with
    // cs_.
    write(*item, value, QStringLiteral("k"));
    item->mergeProperties(QJsonObject(), false);
    item->mergeProperties(item->reservedProperties(), true);
    QCOMPARE(item->propertiesJSON(), written);
    QCOMPARE(spy.count(), 0);
}

void PropertyBagTest::firstWriteIntoHandWrittenBagChangesOnlyLayout()
{
    // Compact text with keys out of order, as a person might type it.
    const QString handWritten = QStringLiteral(R"({"b": "x", "a": 1})");
    const auto item = itemWithBag(handWritten);
    QSignalSpy spy(item.get(), &Primitive::propertiesJSONChanged);

    // b already holds "x", yet the text changes from compact to indented and sorted, so exactly
    // one signal is emitted.
    item->setProperty(QStringLiteral("x"), QStringLiteral("b"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(item->propertiesJSON(), bagText({R"("a": 1)", R"("b": "x")"}));
    // The parsed documents are equal, so only the layout changed.
    QCOMPARE(QJsonDocument::fromJson(item->propertiesJSON().toUtf8()), QJsonDocument::fromJson(handWritten.toUtf8()));
}

void PropertyBagTest::mergeKeepsOrOverwrites_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QJsonObject>("incoming");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("after");

    // Stored keys are out of order, so every row also shows the sorted rewrite.
    const QString bag = QStringLiteral(R"({"b": 2, "a": 0})");
    const QJsonObject aIsOne{{QStringLiteral("a"), 1}};
    QTest::newRow("existing key kept") << bag << aIsOne << false << bagText({R"("a": 0)", R"("b": 2)"});
    QTest::newRow("existing key overwritten") << bag << aIsOne << true << bagText({R"("a": 1)", R"("b": 2)"});
    const QJsonObject nested{{QStringLiteral("c"), QJsonArray{QStringLiteral("x"), QJsonObject{{QStringLiteral("n"), 1}}}}};
    QTest::newRow("new key added without overwrite")
        << bag << nested << false
        << bagText({R"("a": 0)", R"("b": 2)", "\"c\": [\n        \"x\",\n        {\n            \"n\": 1\n        }\n    ]"});
    // An empty merge still rewrites the text in sorted, indented form.
    QTest::newRow("nothing incoming still rewrites") << bag << QJsonObject() << false
                                                     << bagText({R"("a": 0)", R"("b": 2)"});
    // Text that is not an object is replaced by the incoming members alone.
    QTest::newRow("into text that is not an object") << "[1]" << aIsOne << false << bagText({R"("a": 1)"});
    // A null value is stored as null; it does not remove the key the way a removal does.
    QTest::newRow("null is stored as null") << bag << QJsonObject{{QStringLiteral("a"), QJsonValue::Null}} << true
                                            << bagText({R"("a": null)", R"("b": 2)"});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN member is skipped on its own: a keeps 0 while d is still added.
    QTest::newRow("non-finite number not stored")
        << bag << QJsonObject{{QStringLiteral("a"), nan}, {QStringLiteral("d"), 4}} << true
        << bagText({R"("a": 0)", R"("b": 2)", R"("d": 4)"});
    // A NaN anywhere inside an array value drops the whole member, so c is not added.
    QTest::newRow("non-finite number inside an array not stored")
        << bag << QJsonObject{{QStringLiteral("c"), QJsonArray{1, nan}}} << true
        << bagText({R"("a": 0)", R"("b": 2)"});

    // More entries incoming than stored: the same rules.
    const QString small = QStringLiteral(R"({"a": 0})");
    // Three incoming members against one stored, one of them NaN.
    const QJsonObject many{{QStringLiteral("a"), 1}, {QStringLiteral("c"), 3}, {QStringLiteral("d"), nan}};
    QTest::newRow("many incoming, existing key kept")
        << small << many << false << bagText({R"("a": 0)", R"("c": 3)"});
    QTest::newRow("many incoming, existing key overwritten")
        << small << many << true << bagText({R"("a": 1)", R"("c": 3)"});
    // The stored d of 5 survives because the incoming d is NaN, while a and c are still written.
    QTest::newRow("many incoming, non-finite number keeps the stored value")
        << QStringLiteral(R"({"d": 5})") << many << true << bagText({R"("a": 1)", R"("c": 3)", R"("d": 5)"});
}

void PropertyBagTest::mergeKeepsOrOverwrites()
{
    QFETCH(QString, before);
    QFETCH(QJsonObject, incoming);
    QFETCH(bool, overwrite);
    QFETCH(QString, after);

    const auto item = itemWithBag(before);
    item->mergeProperties(incoming, overwrite);
    QCOMPARE(item->propertiesJSON(), after);
}

void PropertyBagTest::reservedSubsetHoldsOnlyLowerCaseCsKeys_data()
{
    QTest::addColumn<QString>("propertiesJSON");
    QTest::addColumn<QJsonObject>("reserved");

    // Only keys that begin with exactly lower-case cs_ count: CS_b and Cs_c differ in case, cs has
    // no underscore and xcs_d has the prefix elsewhere; the array value is returned unchanged.
    QTest::newRow("mixed keys") << R"({"cs_a": [1, "x"], "CS_b": 1, "x": 2, "cs": 3, "Cs_c": 4, "xcs_d": 5})"
                                << QJsonObject{{QStringLiteral("cs_a"), QJsonArray{1, QStringLiteral("x")}}};
    // The prefix alone is a reserved key, and a null value is kept in the subset.
    QTest::newRow("prefix alone is a key") << R"({"cs_": null})" << QJsonObject{{QStringLiteral("cs_"), QJsonValue::Null}};
    QTest::newRow("none reserved") << R"({"a": 1})" << QJsonObject();
    QTest::newRow("not an object") << R"(["cs_a"])" << QJsonObject();
}

void PropertyBagTest::reservedSubsetHoldsOnlyLowerCaseCsKeys()
{
    QFETCH(QString, propertiesJSON);
    QFETCH(QJsonObject, reserved);

    QCOMPARE(itemWithBag(propertiesJSON)->reservedProperties(), reserved);
}

// The bag is read once per text: every way the text changes must be seen by the next read.
void PropertyBagTest::readsFollowEveryNewText()
{
    const auto item = itemWithBag(R"({"value": "first"})");
    // The u"..."_qs literals build QStrings.
    QCOMPARE(item->property<QString>(u"value"_qs), u"first"_qs);

    // New text must replace the earlier reading rather than leave it in use.
    item->setPropertiesJSON(R"({"value": "second"})");
    QCOMPARE(item->property<QString>(u"value"_qs), u"second"_qs);

    // Text that is not an object clears both the typed reads and the reserved subset.
    item->setPropertiesJSON(u"not an object"_qs);
    QVERIFY(!item->property<QString>(u"value"_qs));
    QVERIFY(item->reservedProperties().isEmpty());

    // Writing into text that is not an object creates a new object that the next read sees.
    item->setProperty(u"third"_qs, u"value"_qs);
    QCOMPARE(item->property<QString>(u"value"_qs), u"third"_qs);
    // A merge that adds a cs_ key must show up at once in the reserved subset.
    item->mergeProperties({{u"cs_other"_qs, 1}}, false);
    QCOMPARE(item->reservedProperties(), QJsonObject({{u"cs_other"_qs, 1}}));
    item->removeProperty(u"value"_qs);
    QVERIFY(!item->property<QString>(u"value"_qs));
    // After the removal only the merged key is left, in the standard layout.
    QCOMPARE(item->propertiesJSON(), bagText({uR"("cs_other": 1)"_qs}));
}

// Provides main with a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(PropertyBagTest)
#include "tst_propertybag.moc"
