#include "ClipsteadCore/Engine/ShellQuoting.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using ShellQuoting::Context;

namespace {

using Contexts = QList<Context>;

// The stretches of `text` that hold a placeholder, as the command expansion finds them.
QList<ShellQuoting::Span> placeholderSpans(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([^}]+)\}\})"));
    QList<ShellQuoting::Span> spans;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        spans.append({match.capturedStart(), match.capturedLength()});
    return spans;
}

struct Outcome {
    QByteArray output;
    bool canaryMade = false;
};

Outcome runBash(const QString &command)
{
    QTemporaryDir folder;
    QProcess bash;
    bash.setWorkingDirectory(folder.path());
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    if (!bash.waitForFinished(10000))
        return {"bash did not finish", false};
    return {bash.readAllStandardOutput(), QFileInfo::exists(folder.filePath(QStringLiteral("CANARY")))};
}

}

class TestShellQuoting : public QObject
{
    Q_OBJECT

private slots:
    void contexts_data();
    void contexts();
    void builtInTemplatesQuoteEveryPlaceholder();
    void valuesReadBackUnchangedByBash_data();
    void valuesReadBackUnchangedByBash();
    void optionFragmentsSplitOnlyWhenPlain_data();
    void optionFragmentsSplitOnlyWhenPlain();
};

void TestShellQuoting::contexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Contexts>("expected");
    const Context bare = Context::bare;
    const Context dq = Context::doubleQuoted;
    const Context sq = Context::singleQuoted;
    const Context other = Context::unclassified;

    QTest::newRow("one of each") << R"({{a}} "{{b}}" '{{c}}')" << Contexts{bare, dq, sq};
    QTest::newRow("inside a word") << "loudnorm=I={{a}} x{{b}}y" << Contexts{bare, bare};
    QTest::newRow("escaped quote stays inside") << R"("a\"{{a}}\"" {{b}})" << Contexts{dq, bare};
    QTest::newRow("single quote inside double quotes")
        << R"~(python3 -c "f('{{a}}')" '{{b}}')~" << Contexts{dq, sq};
    QTest::newRow("double quote inside single quotes") << R"('"{{a}}"' {{b}})" << Contexts{sq, bare};
    QTest::newRow("escaped single quote outside quotes") << R"(\'{{a}} '{{b}}')" << Contexts{bare, sq};
    QTest::newRow("quote characters inside a key are skipped")
        << R"({{a"b}} "{{c}}" {{d'e}} {{f}})" << Contexts{bare, dq, bare, bare};
    QTest::newRow("command substitution in double quotes")
        << R"~("$(basename "{{a}}" {{b}})" {{c}} "{{d}}")~" << Contexts{dq, bare, bare, dq};
    QTest::newRow("nested parentheses in a substitution")
        << R"~("$(echo $((1)) (x) "{{a}}") {{b}}")~" << Contexts{dq, dq};
    QTest::newRow("backquotes") << "`echo {{a}}` {{b}}" << Contexts{other, bare};
    QTest::newRow("parameter expansion") << R"("${X:-{{a}}}" ${Y:-"{{b}}"} {{c}})" << Contexts{other, other, bare};
    QTest::newRow("arithmetic") << "$(( {{a}} + 1 )) {{b}}" << Contexts{other, bare};
    QTest::newRow("ANSI-C quotes") << R"($'{{a}}\'' {{b}})" << Contexts{other, bare};
    QTest::newRow("locale quotes are double quotes") << R"($"{{a}}")" << Contexts{dq};
    QTest::newRow("dollar before a placeholder") << R"(${{a}} "${{b}}")" << Contexts{other, other};
    QTest::newRow("backslash before a placeholder") << R"(\{{a}} "\{{b}}" '\{{c}}')" << Contexts{other, other, sq};
    QTest::newRow("comment") << "echo {{a}} # {{b}}\necho {{c}}" << Contexts{bare, other, bare};
    QTest::newRow("hash inside a word is no comment") << "a#{{a}} {{b}}#" << Contexts{bare, bare};
    QTest::newRow("here-document") << "cat <<EOF {{a}}\n{{b}}\nEOF\n{{c}}" << Contexts{bare, other, other};
    QTest::newRow("here-string") << "cat <<< {{a}}\n{{b}}" << Contexts{bare, bare};
    QTest::newRow("case inside a substitution")
        << R"~("$(case x in x) echo {{a}};; esac)" "{{b}}")~" << Contexts{other, other};
    QTest::newRow("case at the top level") << "case x in x) echo {{a}};; esac; \"{{b}}\"" << Contexts{bare, dq};
    QTest::newRow("unterminated quote") << R"("abc {{a}})" << Contexts{dq};
}

void TestShellQuoting::contexts()
{
    QFETCH(QString, text);
    QFETCH(Contexts, expected);
    QCOMPARE(ShellQuoting::contexts(text, placeholderSpans(text)), expected);
}

void TestShellQuoting::builtInTemplatesQuoteEveryPlaceholder()
{
    // A placeholder where quoting is not followed would make a built-in task fail on the first outside value
    // that needs quotes.
    for (const TaskTemplate &entry : TaskTemplate::allTemplates()) {
        const QString command = entry.commandTemplate();
        const QList<Context> found = ShellQuoting::contexts(command, placeholderSpans(command));
        QVERIFY2(!found.contains(Context::unclassified), qPrintable(entry.name()));
    }
}

void TestShellQuoting::valuesReadBackUnchangedByBash_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedOutput");

    // Each command prints what bash made of the value; %v stands for the value in the expected output.
    const QList<QPair<const char *, QPair<QString, QString>>> commands = {
        {"bare", {"printf '%s' {{v}}", "%v"}},
        {"double quotes", {R"(printf '%s' "<{{v}}>")", "<%v>"}},
        {"single quotes", {"printf '%s' '<{{v}}>'", "<%v>"}},
        {"double quotes in a substitution", {R"~(printf '%s' "$(printf '%s' "{{v}}")")~", "%v"}},
        {"bare in a substitution", {R"~(printf '%s' "$(printf '%s' {{v}})")~", "%v"}},
        {"quotes in an ffmpeg filter", {R"(printf '%s' "subtitles=filename='{{v}}'")", "subtitles=filename='%v'"}},
        {"backquotes", {"printf '%s' `printf '%s' {{v}}`", "%v"}},
        {"parameter expansion", {R"(printf '%s' "${CLIPSTEAD_UNSET_VARIABLE:-{{v}}}")", "%v"}},
        {"ANSI-C quotes", {"printf '%s' $'{{v}}'", "%v"}},
        {"after a backslash", {R"(printf '%s' \{{v}}x)", "%vx"}},
        {"comment", {"printf '%s' ok # {{v}}", "ok"}},
        {"here-document", {"cat <<EOF\n{{v}}\nEOF", "%v\n"}},
    };
    const QList<QPair<const char *, QString>> values = {
        {"plain path", "/tmp/My_Clip-1.mp4"},
        {"empty", ""},
        {"closing double quote", R"("; touch CANARY; ")"},
        {"closing single quote", "'; touch CANARY; '"},
        {"command substitution", "$(touch CANARY)"},
        {"backquotes", "`touch CANARY`"},
        {"apostrophe", "It's"},
        {"backslash", "a\\b"},
        {"trailing backslash", "a\\"},
        {"backslash before dollar", "\\$HOME"},
        {"variable", "$HOME"},
        {"line break", "one\ntwo; touch CANARY"},
        {"glob and blanks", "* ?  [a]"},
        {"placeholder text", "{{spotifyClientSecret}}"},
        {"semicolon", "a;touch CANARY"},
        {"history and tilde", "!! ~root"},
    };
    for (const auto &[commandName, command] : commands) {
        for (const auto &[valueName, value] : values) {
            QString expected = command.second;
            expected.replace(QStringLiteral("%v"), value);
            QTest::addRow("%s, %s", commandName, valueName) << command.first << value << expected;
        }
    }
}

void TestShellQuoting::valuesReadBackUnchangedByBash()
{
    QFETCH(QString, command);
    QFETCH(QString, value);
    QFETCH(QString, expectedOutput);

    QList<ShellQuoting::Span> spans = placeholderSpans(command);
    spans.removeIf([&](const ShellQuoting::Span &span) { return command.mid(span.start, span.length) != "{{v}}"; });
    QCOMPARE(spans.size(), 1);
    const Context context = ShellQuoting::contexts(command, spans).constFirst();
    const std::optional<QString> written = ShellQuoting::quoted(value, context);
    if (!written) {
        // Refused only where the scanner cannot follow bash, and only for a value that needs quoting.
        QCOMPARE(context, Context::unclassified);
        QVERIFY(!ShellQuoting::needsNoQuoting(value));
        return;
    }
    const QString expanded = QString(command).replace(spans[0].start, spans[0].length, *written);
    const Outcome outcome = runBash(expanded);
    QCOMPARE(QString::fromUtf8(outcome.output), expectedOutput);
    QVERIFY2(!outcome.canaryMade, qPrintable(expanded));
}

void TestShellQuoting::optionFragmentsSplitOnlyWhenPlain_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("one option") << "-to" << QStringList{"-to"};
    QTest::newRow("options and values") << "-c:v libx264 -b:v 8000k" << QStringList{"-c:v", "libx264", "-b:v", "8000k"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("shell syntax stays one word") << "-c copy; touch CANARY" << QStringList{"-c copy; touch CANARY"};
    QTest::newRow("filter stays one word") << "crop=iw:ih-ih*16/100:0:ih*16/100, pad=iw:ih"
                                           << QStringList{"crop=iw:ih-ih*16/100:0:ih*16/100, pad=iw:ih"};
}

void TestShellQuoting::optionFragmentsSplitOnlyWhenPlain()
{
    QFETCH(QString, value);
    QFETCH(QStringList, words);
    const std::optional<QString> written = ShellQuoting::quoted(value, Context::bare, true);
    QVERIFY(written);
    const Outcome outcome = runBash(QStringLiteral("printf '<%s>' ") + *written);
    QString expected;
    for (const QString &word : words)
        expected += u'<' + word + u'>';
    if (words.isEmpty())
        expected = QStringLiteral("<>");
    QCOMPARE(QString::fromUtf8(outcome.output), expected);
    QVERIFY(!outcome.canaryMade);
}

QTEST_GUILESS_MAIN(TestShellQuoting)
#include "tst_shellquoting.moc"
