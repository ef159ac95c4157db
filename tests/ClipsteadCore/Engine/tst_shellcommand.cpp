/*
 * Runs real child programs through ShellCommand and checks, via ShellCommandStream, the chunks a
 * reader gets, the ShellCommandError a failed run throws, what ConsoleLogger records, how split
 * UTF-8 bytes are decoded, and that stopping a reader ends the child's whole process group.
 * readToEnd drains a stream into an Outcome. TwoWrites makes a bash child pause between two printf
 * parts until the reader creates a marker file, so the parts reach the reader as separate chunks.
 * Each test gives its logger a sink that discards lines or collects them, then compares
 * logMessages() or the collected lines with what the child wrote. Group membership is checked
 * through the ProcessGroups support helpers.
 */
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/ShellCommandError.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "support/Coroutines.h"
#include "support/ProcessGroups.h"
#include "support/ScopedEnvironment.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <numeric>

namespace {

// Chunks are kept in the order they were delivered; the error is set only when a read threw.
struct Outcome
{
    QStringList chunks;
    std::optional<ShellCommandError> error;
};

// Every chunk to the end; `afterFirst` runs once the first chunk has arrived.
QCoro::Task<Outcome> readToEnd(ShellCommandStream stream, std::function<void()> afterFirst = {})
{
    Outcome outcome;
    try {
        // A nullopt from next() ends the loop normally; a thrown ShellCommandError leaves the loop
        // with the chunks read so far still kept.
        while (std::optional<QString> chunk = co_await stream.next()) {
            outcome.chunks << *chunk;
            // Checking the size right after the append makes afterFirst run exactly once, after
            // the first chunk, and never when the child writes nothing.
            if (outcome.chunks.size() == 1 && afterFirst)
                afterFirst();
        }
    } catch (const ShellCommandError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// A child's output written in two parts that a reader sees apart, however slow the machine: the child
// writes the second only once the first has been read.
class TwoWrites
{
public:
    // A bash line that prints `first` (printf's escapes allowed), then `then` once released; without a
    // second part, just the first.
    QString script(const QString &first, const QString &then) const
    {
        if (then.isEmpty())
            return QStringLiteral("printf '%1'").arg(first);
        // The arguments fill %1, %2 and %3 in order, and %3 is the marker path. bash polls for it
        // every 0.02 s, so the second printf cannot land in the same read as the first. Escapes
        // such as \303 in the format are turned into raw bytes by printf.
        return QStringLiteral("printf '%1'; while [ ! -e '%3' ]; do sleep 0.02; done; printf '%2'")
            .arg(first, then, released());
    }

    // Reads the whole output, releasing the second part after the first read.
    Outcome read(ShellCommandStream stream) const
    {
        // Opening the file for writing creates it empty, and the temporary QFile closes at the end
        // of the statement. waitFor runs the event loop until the whole read finishes.
        return QCoro::waitFor(readToEnd(std::move(stream), [this] { QFile(released()).open(QIODevice::WriteOnly); }));
    }

private:
    // The marker lives in this object's own temporary folder, so it is removed with that folder
    // and never shared between tests.
    QString released() const { return m_folder.filePath(QStringLiteral("go")); }

    QTemporaryDir m_folder;
};

}

class TestShellCommand : public QObject
{
    Q_OBJECT

private slots:
    void runsChildToItsOutcome_data();
    void runsChildToItsOutcome();
    void deliversAndLogsChunksAsWritten();
    void holdsItsLogUntilReleased_data();
    void holdsItsLogUntilReleased();
    void decodesOutputAcrossReads_data();
    void decodesOutputAcrossReads();
    void stoppingTheReaderEndsTheWholeGroup_data();
    void stoppingTheReaderEndsTheWholeGroup();
    void loggedOutputNeverShowsASecret_data();
    void loggedOutputNeverShowsASecret();
};

void TestShellCommand::runsChildToItsOutcome_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // "NAME=value" entries; absent when it holds "inherit"
    QTest::addColumn<QString>("workingDirectory"); // "" for absent, "temporary" for a fresh folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("failure"); // -1, or the ShellCommandError kind
    QTest::addColumn<int>("status");

    // A row holding exactly this one entry leaves childEnvironment unset, so the child inherits
    // the test's environment.
    const QStringList inherit{QStringLiteral("inherit")};
    const int none = -1;
    // Kinds are stored as ints so that -1 can mean no failure in the same column.
    const int notFound = int(ShellCommandError::Kind::commandNotFound);
    const int failed = int(ShellCommandError::Kind::executionFailed);

    QTest::newRow("absolute path with one argument")
        << "/bin/echo" << QStringList{"hello"} << inherit << "" << "hello\n" << none << 0;
    QTest::newRow("program name goes through env")
        << "echo" << QStringList{"via", "env"} << inherit << "" << "via env\n" << none << 0;
    // Only /usr/bin/env reads a leading NAME=value as an assignment; run directly it names no program.
    QTest::newRow("env assignment proves the env route")
        << "CLIPSTEAD_VIA_ENV=yes" << QStringList{"/usr/bin/printenv", "CLIPSTEAD_VIA_ENV"} << inherit << ""
        << "yes\n" << none << 0;
    QTest::newRow("no output and status 0") << "/bin/true" << QStringList{} << inherit << "" << "" << none << 0;
    QTest::newRow("both outputs in the order written")
        << "/bin/sh" << QStringList{"-c", "echo a; echo b >&2; echo c"} << inherit << "" << "a\nb\nc\n" << none << 0;
    QTest::newRow("error text then status 3")
        << "/bin/sh" << QStringList{"-c", "echo oops >&2; exit 3"} << inherit << "" << "oops\n" << failed << 3;
    // bash starts, then reports the missing program with status 127. The launch itself succeeded,
    // so the expected kind is executionFailed, not commandNotFound.
    QTest::newRow("bash cannot find the command line's program")
        << "/bin/bash" << QStringList{"-c", "clipstead-no-such-program 2>/dev/null"} << inherit << "" << ""
        << failed << 127;
    // A shell that kills itself with TERM is expected to report status 15, SIGTERM's number.
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -TERM $$"} << inherit << "" << ""
                                        << failed << 15;
    // Here nothing is launched, so the expected status is 0 and the error carries a launch error
    // text instead.
    QTest::newRow("missing program") << "/clipstead/no/such/program" << QStringList{} << inherit << "" << ""
                                     << notFound << 0;
    // A working directory that does not exist fails the launch before /bin/pwd runs, so it also
    // counts as commandNotFound.
    QTest::newRow("missing working directory")
        << "/bin/pwd" << QStringList{} << inherit << "/clipstead/no/such/folder" << "" << notFound << 0;
    QTest::newRow("working directory") << "/bin/sh" << QStringList{"-c", "basename \"$PWD\""} << inherit
                                       << "temporary" << "<folder name>\n" << none << 0;
    QTest::newRow("inherited environment")
        << "/bin/sh" << QStringList{"-c", "printf %s \"$CLIPSTEAD_PROBE\""} << inherit << "" << "from the parent"
        << none << 0;
    // env with no arguments prints its whole environment, so the single line ONLY=x shows that
    // CLIPSTEAD_PROBE from the parent was not passed on.
    QTest::newRow("given environment replaces the parent's")
        << "/usr/bin/env" << QStringList{} << QStringList{"ONLY=x"} << "" << "ONLY=x\n" << none << 0;
}

void TestShellCommand::runsChildToItsOutcome()
{
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, output);
    QFETCH(int, failure);
    QFETCH(int, status);

    // Gives the "inherited environment" row a variable to find; ScopedEnvironment scopes it to
    // this test.
    const ScopedEnvironment probe("CLIPSTEAD_PROBE", "from the parent");
    std::optional<ShellEnvironment> childEnvironment;
    if (environment != QStringList{QStringLiteral("inherit")}) {
        childEnvironment.emplace();
        for (const QString &entry : environment)
            childEnvironment->insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    std::optional<QUrl> directory;
    if (workingDirectory == QStringLiteral("temporary")) {
        directory = QUrl::fromLocalFile(temporary.path());
        // basename "$PWD" prints the folder's last path component, so the placeholder is replaced
        // by that component before comparing.
        output.replace(QStringLiteral("<folder name>"), QDir(temporary.path()).dirName());
    } else if (!workingDirectory.isEmpty()) {
        directory = QUrl::fromLocalFile(workingDirectory);
    }

    ConsoleLogger logger([](const QByteArray &) {});
    const ShellCommand shell(command, arguments, childEnvironment, directory, logger);
    const Outcome outcome = QCoro::waitFor(readToEnd(shell.run()));

    // Chunks are joined, so the comparison does not depend on how the output was split into reads.
    QCOMPARE(outcome.chunks.join(QString()), output);
    if (failure < 0) {
        // On an unexpected error its description becomes the failure message.
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->description()) : "");
        return;
    }
    QVERIFY(outcome.error);
    QCOMPARE(int(outcome.error->kind()), failure);
    // The description text is the same for both kinds and differs only in the kind's number.
    QCOMPARE(outcome.error->description(),
             QStringLiteral("The operation couldn’t be completed. (ShellCommandError error %1.)").arg(failure));
    if (outcome.error->kind() == ShellCommandError::Kind::executionFailed) {
        QCOMPARE(outcome.error->command(), command);
        QCOMPARE(outcome.error->status(), status);
    } else {
        // A failed launch gives a launch error text and no output at all.
        QVERIFY(!outcome.error->launchError().isEmpty());
        QVERIFY(outcome.chunks.isEmpty());
    }
}

void TestShellCommand::deliversAndLogsChunksAsWritten()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ConsoleLogger logger([](const QByteArray &) {});
    // The child writes its second part only once the test has seen the first.
    const ShellCommand shell(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("echo one; while [ ! -e go ]; do sleep 0.02; done; printf ' two '")},
                             std::nullopt, QUrl::fromLocalFile(folder.path()), logger);
    ShellCommandStream stream = shell.run();
    // The child blocks on the marker file after echo, so this first read can only hold "one\n".
    QCOMPARE(QCoro::waitFor(stream.next()), QStringLiteral("one\n"));
    QFile go(folder.filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    const Outcome rest = QCoro::waitFor(readToEnd(std::move(stream)));

    QVERIFY(!rest.error);
    QCOMPARE(rest.chunks, QStringList{QStringLiteral(" two ")});
    // Each chunk is logged as it is, neither trimmed nor prefixed.
    QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO] one\n\n")));
    // The chunk's leading space follows the logger's separator space, and its trailing space is
    // kept.
    QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO]  two \n")));
}

void TestShellCommand::holdsItsLogUntilReleased_data()
{
    QTest::addColumn<QString>("release");
    QTest::newRow("while the child runs") << "running";
    QTest::newRow("after it has exited") << "exited";
    QTest::newRow("never") << "never";
}

void TestShellCommand::holdsItsLogUntilReleased()
{
    QFETCH(QString, release);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ConsoleLogger logger([](const QByteArray &) {});
    const ShellCommand shell(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("printf 'one '; while [ ! -e go ]; do sleep 0.02; done; printf two")},
                             std::nullopt, QUrl::fromLocalFile(folder.path()), logger);
    // Held in an optional so the "never" row can destroy the stream while the child is still
    // running.
    auto stream = std::make_optional(shell.run());
    // Holding starts before the first read, so nothing from this child has been logged yet.
    stream->holdLog();
    // Held output is still delivered.
    QCOMPARE(QCoro::waitFor(stream->next()), QStringLiteral("one "));
    QCoreApplication::processEvents();
    // processEvents lets any queued log write happen first, so the absence check is meaningful.
    QVERIFY(!logger.logMessages().contains(QStringLiteral("one")));

    if (release == QStringLiteral("running")) {
        stream->releaseLog();
        QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO] one \n")));
    }
    QFile go(folder.filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QCOMPARE(QCoro::waitFor(stream->next()), QStringLiteral("two"));
    // nullopt marks the end of output after a successful exit.
    QCOMPARE(QCoro::waitFor(stream->next()), std::nullopt);

    if (release == QStringLiteral("running")) {
        QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO] two\n")));
    } else if (release == QStringLiteral("exited")) {
        QCoreApplication::processEvents();
        QVERIFY(!logger.logMessages().contains(QStringLiteral("two")));
        // Released only after the child has exited; the held chunks are then logged together.
        stream->releaseLog();
        // What was held comes as one entry.
        QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO] one two\n")));
    } else {
        // Dropping the stream while its log is still held leaves the log with only the logger's
        // opening line.
        stream.reset();
        QCoreApplication::processEvents();
        QCOMPARE(logger.logMessages(), QStringLiteral("Logger Initialized\n"));
    }
}

void TestShellCommand::decodesOutputAcrossReads_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then"); // written after the first part has been read; empty for none
    QTest::addColumn<QString>("output");

    const QString replacement(QChar::ReplacementCharacter);
    // The first write ends partway through a two-byte UTF-8 character and the second write
    // completes it, so the decoder must carry the unfinished bytes from one read to the next.
    QTest::newRow("character split between two writes")
        << "a\\303" << "\\251{\"k\":\"v\"}" << QStringLiteral("aé{\"k\":\"v\"}");
    // A byte that is never valid in UTF-8 becomes one replacement character between the readable
    // letters.
    QTest::newRow("invalid byte") << "a\\377b" << "" << QStringLiteral("a") + replacement + QStringLiteral("b");
    // Two bytes of an unfinished character are still pending when the child exits, and the test
    // expects one replacement character for each of them.
    QTest::newRow("truncated character at exit") << "x\\342\\202" << "" << QStringLiteral("x") + replacement + replacement;
}

void TestShellCommand::decodesOutputAcrossReads()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(QString, output);

    ConsoleLogger logger([](const QByteArray &) {});
    const TwoWrites writes;
    const ShellCommand shell(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), writes.script(first, then)},
                             std::nullopt, std::nullopt, logger);
    const Outcome outcome = writes.read(shell.run());

    QVERIFY(!outcome.error);
    QCOMPARE(outcome.chunks.join(QString()), output);
    if (!then.isEmpty())
        QVERIFY2(outcome.chunks.size() > 1, qPrintable(outcome.chunks.join(u'|')));
    // What is delivered is also what is logged, replacement characters included.
    for (const QString &chunk : outcome.chunks)
        QTRY_VERIFY(logger.logMessages().contains(QStringLiteral(" [INFO] ") + chunk + u'\n'));
}

void TestShellCommand::stoppingTheReaderEndsTheWholeGroup_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("stubborn"); // neither bash nor its sleep heeds the request to terminate
    QTest::newRow("cancelled while a read waits") << "token" << false;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("stream dropped") << "drop" << false;
    QTest::newRow("stubborn child, stream dropped") << "drop" << true;
    QTest::newRow("stubborn child, stopped") << "stop" << true;
}

void TestShellCommand::stoppingTheReaderEndsTheWholeGroup()
{
    QFETCH(QString, stop);
    QFETCH(bool, stubborn);

    ConsoleLogger logger([](const QByteArray &) {});
    // bash waits for `sleep` as a separate process; stopping only bash would leave it running. Left alone it
    // would run for ten minutes, so a stop that waited for it would not end within the wait's limit.
    const QString script = stubborn ? QStringLiteral("echo $$; trap '' TERM; sleep 600 & wait")
                                    : QStringLiteral("echo $$; sleep 600 && true");
    const ShellCommand shell(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script}, std::nullopt, std::nullopt,
                             logger);
    auto stream = std::make_optional(shell.run());
    const std::optional<QString> firstChunk = QCoro::waitFor(stream->next());
    QVERIFY(firstChunk);
    // bash prints its own pid. The test takes it as the group number, which holds while bash leads
    // its own group.
    const qint64 group = firstChunk->trimmed().toLongLong();
    QVERIFY(group > 0);
    // Waiting until sleep appears ensures there is a second process that the stop has to end.
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));

    if (stop == QStringLiteral("token")) {
        CancellationToken token;
        QCoro::Task<std::optional<QString>> read = stream->next(&token);
        // The token is cancelled 50 ms later, while the read is still pending; that read must then
        // finish with nullopt rather than throw.
        QTimer::singleShot(50, &token, &CancellationToken::cancel);
        QCOMPARE(Coroutines::wait(std::move(read)), std::nullopt);
    } else if (stop == QStringLiteral("cancel")) {
        stream->cancel();
        QCOMPARE(Coroutines::wait(stream->next()), std::nullopt);
    } else if (stop == QStringLiteral("stop")) {
        Coroutines::wait(stream->stop());
        // stop() finishes only once the group is empty, so no wait is needed before checking.
        QCOMPARE(ProcessGroups::members(group), QList<qint64>());
    } else {
        stream.reset();
    }
    // A stubborn group is killed once the grace has passed.
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::members(group).isEmpty(), 15000);
}

void TestShellCommand::loggedOutputNeverShowsASecret_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then"); // written after the first part has been read; empty for none
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("logged");

    // The whole key in one write is replaced in the log by the mask shown.
    QTest::newRow("whole") << "key=xai-0123456789abc\\n" << "" << "key=xai-0123456789abc\n" << "key=••••••\n";
    // The key is cut across two writes, so the logger must hold back text that could be the start
    // of the key until it knows more.
    QTest::newRow("cut between two writes") << "key=xai-0123" << "456789abc done\\n"
                                            << "key=xai-0123456789abc done\n" << "key=•••••• done\n";
    // A prefix of the key followed by different text is logged unchanged once it is clear it is
    // not the key.
    QTest::newRow("a start that goes on otherwise") << "key=xai-01" << "X\\n" << "key=xai-01X\n" << "key=xai-01X\n";
    // A prefix of the key at the very end of the output is logged unchanged, because no more text
    // will follow.
    QTest::newRow("a start at the very end") << "key=xai-01" << "" << "key=xai-01" << "key=xai-01";
}

void TestShellCommand::loggedOutputNeverShowsASecret()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(QString, written);
    QFETCH(QString, logged);

    QStringList entries;
    ConsoleLogger logger([&entries](const QByteArray &line) { entries << QString::fromUtf8(line); });
    // setSecret is static and is set before the run, so masking applies to this child's output; it
    // is reset once the read is done.
    ConsoleLogger::setSecret(QStringLiteral("grokAPIKey"), QStringLiteral("xai-0123456789abc"));
    const TwoWrites writes;
    const ShellCommand shell(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), writes.script(first, then)},
                             std::nullopt, std::nullopt, logger);
    const Outcome outcome = writes.read(shell.run());
    ConsoleLogger::setSecret(QStringLiteral("grokAPIKey"), QString());

    QVERIFY(!outcome.error);
    // The reader gets what the child wrote, each write as it came; only the log hides the key.
    QCOMPARE(outcome.chunks.join(QString()), written);
    if (!then.isEmpty())
        QCOMPARE(outcome.chunks.first(), first);
    // Each collected line loses its 20-character stamp (12 for the time plus 8 for " [INFO] ") and
    // its last character before the lines are joined, so a key split across entries is still
    // checked as one text.
    QTRY_COMPARE(std::accumulate(entries.cbegin(), entries.cend(), QString(),
                                 [](const QString &text, const QString &entry) {
                                     // Without the stamp "HH:mm:ss.zzz [INFO] " and the entry's own line end.
                                     return text + entry.mid(20).chopped(1);
                                 }),
                 logged);
}

QTEST_GUILESS_MAIN(TestShellCommand)
#include "tst_shellcommand.moc"
