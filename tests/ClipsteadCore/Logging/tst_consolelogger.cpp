#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// Collects what the logger writes to its output, from whichever thread it writes.
class CapturedOutput
{
public:
    ConsoleLogger::OutputSink sink()
    {
        return [this](const QByteArray &line) {
            QMutexLocker lock(&m_mutex);
            m_text += QString::fromUtf8(line);
        };
    }
    QString text()
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }

private:
    QMutex m_mutex;
    QString m_text;
};

class ConsoleLoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void lineFormat();
    void lineLandsAfterTheCurrentWork();
    void latestErrorKeepsTheBareMessage();
    void cap_data();
    void cap();
    void clearKeepsLatestError();
    void linesFromTwoThreadsKeepTheirOrder();
    void flushAppliesWhatTheEventLoopWouldHave();
    void masksEverySecretItIsTold_data();
    void masksEverySecretItIsTold();
};

void ConsoleLoggerTest::levels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("level");
    QTest::newRow("DEBUG") << "DEBUG" << true << int(LogLevel::Debug);
    QTest::newRow("INFO") << "INFO" << true << int(LogLevel::Info);
    QTest::newRow("ERROR") << "ERROR" << true << int(LogLevel::Error);
    QTest::newRow("lower case") << "info" << false << 0;
    QTest::newRow("unknown") << "WARN" << false << 0;
}

void ConsoleLoggerTest::levels()
{
    QFETCH(QString, text);
    QFETCH(bool, known);
    QFETCH(int, level);
    const auto parsed = LogLevels::fromText(text);
    QCOMPARE(parsed.has_value(), known);
    if (known) {
        QCOMPARE(int(*parsed), level);
        QCOMPARE(LogLevels::text(*parsed), text);
    }
    QVERIFY(LogLevel::Debug < LogLevel::Info && LogLevel::Info < LogLevel::Error);
}

void ConsoleLoggerTest::lineFormat()
{
    CapturedOutput output;
    ConsoleLogger logger(output.sink());
    logger.log(QStringLiteral("🎬 hello"), LogLevel::Info);
    logger.log(QStringLiteral("hidden"), LogLevel::Debug);
    logger.log(QStringLiteral("two\nlines"), LogLevel::Error);
    QTRY_VERIFY(output.text().contains(QStringLiteral("lines\n")));

    static const QRegularExpression expected(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} \[INFO\] 🎬 hello\n\d\d:\d\d:\d\d\.\d{3} \[ERROR\] two\nlines\n$)"));
    QVERIFY2(expected.match(output.text()).hasMatch(), qPrintable(output.text()));
    QCOMPARE(logger.logMessages(), QStringLiteral("Logger Initialized\n") + output.text());
}

void ConsoleLoggerTest::lineLandsAfterTheCurrentWork()
{
    CapturedOutput output;
    ConsoleLogger logger(output.sink());
    logger.info(QStringLiteral("queued"));
    QCOMPARE(logger.logMessages(), QStringLiteral("Logger Initialized\n"));
    QCOMPARE(output.text(), QString());
    QTRY_VERIFY(logger.logMessages().endsWith(QStringLiteral("[INFO] queued\n")));
}

void ConsoleLoggerTest::latestErrorKeepsTheBareMessage()
{
    ConsoleLogger logger([](const QByteArray &) {});
    QSignalSpy changes(&logger, &ConsoleLogger::latestErrorMessageChanged);
    QVERIFY(!logger.latestErrorMessage());
    logger.error(QStringLiteral("❌ broken"));
    logger.info(QStringLiteral("later"));
    logger.error(QStringLiteral("❌ broken"));
    QTRY_VERIFY(logger.logMessages().count(QStringLiteral("broken")) == 2);
    QCOMPARE(logger.latestErrorMessage(), std::optional<QString>(QStringLiteral("❌ broken")));
    QCOMPARE(changes.count(), 1);
}

void ConsoleLoggerTest::cap_data()
{
    // The log is cut to its last 5000 user-perceived characters; a line is the stamp (12), " [INFO] " (8),
    // the message and a newline, and "Logger Initialized\n" is 19 characters.
    const int fixed = 19 + 12 + 8 + 1;
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("keepsStart");
    QTest::newRow("exactly 5000 stays whole") << QString(5000 - fixed, u'x') << true;
    QTest::newRow("5001 drops the first character") << QString(5001 - fixed, u'x') << false;
    QTest::newRow("emoji with variation selector counts as one")
        << QString(5000 - fixed - 1, u'x') + QStringLiteral("\u2764\uFE0F") << true;
    QTest::newRow("family sequence counts as one")
        << QString(5000 - fixed - 1, u'x') + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << true;
}

void ConsoleLoggerTest::cap()
{
    QFETCH(QString, message);
    QFETCH(bool, keepsStart);
    ConsoleLogger logger([](const QByteArray &) {});
    logger.info(message);
    QTRY_VERIFY(logger.logMessages().endsWith(message + u'\n'));
    if (keepsStart) {
        QVERIFY(logger.logMessages().startsWith(QStringLiteral("Logger Initialized\n")));
    } else {
        QVERIFY(logger.logMessages().startsWith(QStringLiteral("ogger Initialized\n")));
    }
    QVERIFY(Text::graphemeCount(logger.logMessages()) <= ConsoleLogger::maxLogLength);
}

void ConsoleLoggerTest::clearKeepsLatestError()
{
    ConsoleLogger logger([](const QByteArray &) {});
    logger.error(QStringLiteral("first"));
    logger.clear();
    logger.info(QStringLiteral("after"));
    QTRY_VERIFY(logger.logMessages().endsWith(QStringLiteral("[INFO] after\n")));
    QVERIFY(logger.logMessages().indexOf(QStringLiteral("[INFO] after")) == 13);
    QCOMPARE(logger.latestErrorMessage(), std::optional<QString>(QStringLiteral("first")));
}

void ConsoleLoggerTest::linesFromTwoThreadsKeepTheirOrder()
{
    CapturedOutput output;
    ConsoleLogger logger(output.sink());
    constexpr int perThread = 200;
    auto writer = [&logger](const QString &name) {
        return QThread::create([&logger, name] {
            for (int i = 0; i < perThread; ++i)
                logger.info(QStringLiteral("%1 %2").arg(name).arg(i));
        });
    };
    std::unique_ptr<QThread> first(writer(QStringLiteral("first")));
    std::unique_ptr<QThread> second(writer(QStringLiteral("second")));
    first->start();
    second->start();
    QVERIFY(first->wait() && second->wait());
    QTRY_COMPARE(output.text().count(u'\n'), 2 * perThread);

    // Memory holds the capped tail of what was printed, in the same order.
    QVERIFY(output.text().endsWith(logger.logMessages()));
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        int expected = 0;
        for (const QString &line : output.text().split(u'\n', Qt::SkipEmptyParts)) {
            if (line.contains(QStringLiteral("] %1 ").arg(name))) {
                QVERIFY2(line.endsWith(QStringLiteral(" %1").arg(expected)), qPrintable(line));
                ++expected;
            }
        }
        QCOMPARE(expected, perThread);
    }
}

// Once the application's event loop has ended, nothing applies the lines handed over but a flush: those of the
// main thread and of others, in the order they came.
void ConsoleLoggerTest::flushAppliesWhatTheEventLoopWouldHave()
{
    CapturedOutput output;
    ConsoleLogger logger(output.sink());
    logger.info(QStringLiteral("stopping"));
    std::unique_ptr<QThread> other(QThread::create([&logger] { logger.info(QStringLiteral("a worker's line")); }));
    other->start();
    QVERIFY(other->wait());
    logger.error(QStringLiteral("❌ not saved"));

    logger.flush();
    QStringList lines;
    for (const QString &line : output.text().split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(u'['));
    QCOMPARE(lines, (QStringList{QStringLiteral("[INFO] stopping"), QStringLiteral("[INFO] a worker's line"),
                                 QStringLiteral("[ERROR] ❌ not saved")}));
    QCOMPARE(logger.latestErrorMessage(), std::optional<QString>(QStringLiteral("❌ not saved")));
}

void ConsoleLoggerTest::masksEverySecretItIsTold_data()
{
    QTest::addColumn<QStringList>("secrets"); // "name=value", told in this order
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a key a peer echoed") << QStringList{"grokAPIKey=xai-Q3kdLs91"}
                                         << "Incorrect API key provided: xai-Q3kdLs91."
                                         << "Incorrect API key provided: ••••••.";
    QTest::newRow("every occurrence") << QStringList{"hfToken=hf_aaaabbbb"} << "hf_aaaabbbb,hf_aaaabbbbhf_aaaabbbb"
                                      << "••••••,••••••••••••";
    QTest::newRow("a secret inside a longer one")
        << QStringList{"yt_access_UC1=ya29.token", "yt_refresh_UC1=1//ya29.token.refresh"}
        << "refresh_token=1//ya29.token.refresh&access=ya29.token" << "refresh_token=••••••&access=••••••";
    QTest::newRow("several secrets of one line")
        << QStringList{"googleClientSecret=GOCSPX-abc123", "yt_refresh_UC1=1//0g-refresh"}
        << "refresh_token=1//0g-refresh&client_secret=GOCSPX-abc123"
        << "refresh_token=••••••&client_secret=••••••";
    QTest::newRow("as a form carries it") << QStringList{"yt_refresh_UC1=1//0g-refresh+x"}
                                          << "refresh_token=1%2F%2F0g-refresh%2Bx&grant_type=refresh_token"
                                          << "refresh_token=••••••&grant_type=refresh_token";
    QTest::newRow("with blanks around it") << QStringList{"grokAPIKey= xai-Q3kdLs91\n"} << "key xai-Q3kdLs91"
                                           << "key ••••••";
    QTest::newRow("too short to be a key") << QStringList{"spotifyClientSecret=abc1234"} << "abc1234 x"
                                           << "abc1234 x";
    QTest::newRow("forgotten") << QStringList{"proxyToken=eyJhbGciOi", "proxyToken="} << "token eyJhbGciOi"
                               << "token eyJhbGciOi";
    QTest::newRow("replaced by a new value") << QStringList{"proxyToken=old-token-1", "proxyToken=new-token-2"}
                                             << "old-token-1 new-token-2" << "old-token-1 ••••••";
}

void ConsoleLoggerTest::masksEverySecretItIsTold()
{
    QFETCH(QStringList, secrets);
    QFETCH(QString, message);
    QFETCH(QString, shown);

    CapturedOutput output;
    ConsoleLogger logger(output.sink());
    QStringList names;
    for (const QString &secret : std::as_const(secrets)) {
        const qsizetype separator = secret.indexOf(u'=');
        names << secret.left(separator);
        ConsoleLogger::setSecret(names.last(), secret.mid(separator + 1));
    }
    logger.error(message);
    QTRY_VERIFY(!output.text().isEmpty());
    for (const QString &name : std::as_const(names))
        ConsoleLogger::setSecret(name, QString());

    QCOMPARE(output.text().mid(21), shown + u'\n');
    QVERIFY(logger.logMessages().endsWith(QStringLiteral(" [ERROR] ") + shown + u'\n'));
    QCOMPARE(logger.latestErrorMessage(), std::optional<QString>(shown));
}

QTEST_GUILESS_MAIN(ConsoleLoggerTest)
#include "tst_consolelogger.moc"
