/*
 * Checks how ShellQuoting sorts each {{key}} placeholder of a command by where bash would read it,
 * and how it writes values there. It does this in three ways: by comparing the places found
 * against tables, by running the written commands in bash and comparing the printed output, and by
 * checking that a command is refused where no written form is safe. placeholderSpans finds the
 * stretches, and contextsOf and expanded hand them to ShellQuoting::written with a callback that
 * answers each place in order. runBash then executes the result in a fresh temporary folder, where
 * values that try to run `touch CANARY` show an escape when that file appears afterwards.
 */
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
    // The key must hold at least one character and no closing brace, so "{{}}" and "{{a}b}}" are
    // no placeholders; for "a {{x}} b" the span is start 2, length 5. The expression is built once
    // and kept across calls.
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([^}]+)\}\})"));
    QList<ShellQuoting::Span> spans;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        spans.append({match.capturedStart(), match.capturedLength()});
    return spans;
}

// The places of the placeholders in `text` as the command is written with `writtenValues` for them, in
// order (a plain "x" for each one the list does not reach).
QList<Context> contextsOf(const QString &text, const QStringList &writtenValues = {})
{
    QList<Context> found;
    // written calls back once per span, in order, passing the span's index and the place it found.
    // Later text is read against what the callback returns, so the recorded places depend on the
    // values given, as the rows that write "" before a "#" show.
    ShellQuoting::written(text, placeholderSpans(text), [&](qsizetype index, Context context) {
        found.append(context);
        // Indices past the list get "x", a plain letter, so a call with no values sees every
        // placeholder filled by an ordinary word.
        return index < writtenValues.size() ? writtenValues[index] : QStringLiteral("x");
    });
    return found;
}

// Values for the placeholders of a command, by key; the keys in `fragments` are option fragments.
struct Values {
    // A key missing here reads as an empty value through QHash::value.
    QHash<QString, QString> byKey;
    // A key listed here is passed to quoted as an option fragment, which a plain value may split
    // into several words; its value still comes from byKey.
    QStringList fragments{};
};

// The command with every placeholder written for its place; absent when a value has no safe form there.
std::optional<QString> expanded(const QString &text, const Values &values)
{
    // Keys are gathered with the same pattern over the same text as placeholderSpans, so
    // keys[index] is the key of the span that written calls back with that index.
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([^}]+)\}\})"));
    QStringList keys;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        keys.append(match.captured(1));
    // Becomes true once any placeholder gets no written form. The callback still returns an empty
    // string for that placeholder so written runs to the end, and the whole command is then
    // dropped rather than returned in part.
    bool refused = false;
    const QString command = ShellQuoting::written(text, placeholderSpans(text), [&](qsizetype index, Context context) {
        const std::optional<QString> written =
            ShellQuoting::quoted(values.byKey.value(keys[index]), context, values.fragments.contains(keys[index]));
        refused = refused || !written;
        return written.value_or(QString());
    });
    if (refused)
        return std::nullopt;
    return command;
}

// What one bash run left behind: its standard output, and whether a file named CANARY appeared in
// its working folder.
struct Outcome {
    QByteArray output;
    bool canaryMade = false;
};

Outcome runBash(const QString &command)
{
    // Each run gets a fresh empty folder, so a CANARY left by an earlier row cannot count here.
    // The folder is removed when it goes out of scope, after the return value has been built.
    QTemporaryDir folder;
    QProcess bash;
    bash.setWorkingDirectory(folder.path());
    // The written text goes as the single argument after -c, so bash parses all of it, quotes and
    // operators included.
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    // After ten seconds the run counts as failed, with an output no row expects, so a hanging
    // command fails its comparison instead of blocking the suite.
    if (!bash.waitForFinished(10000))
        return {"bash did not finish", false};
    return {bash.readAllStandardOutput(), QFileInfo::exists(folder.filePath(QStringLiteral("CANARY")))};
}

}

// Registers Values with Qt's type system so it can be a test-data column and be read back by
// QFETCH.
Q_DECLARE_METATYPE(Values)

namespace {

// Writes the row's command with its values and compares what bash prints with the row's expected output,
// or checks that the command is refused.
void compareWithBash()
{
    // QFETCH reads from whichever test function is running, so this helper serves every table that
    // has these three columns with these types.
    QFETCH(QString, command);
    QFETCH(Values, values);
    QFETCH(QString, expectedOutput);

    const std::optional<QString> written = expanded(command, values);
    // The text "refused" is a marker, not output: such a row passes only when expanded returns
    // nothing.
    if (expectedOutput == u"refused") {
        QCOMPARE(written, std::nullopt);
        return;
    }
    QVERIFY(written);
    const Outcome outcome = runBash(*written);
    QCOMPARE(QString::fromUtf8(outcome.output), expectedOutput);
    // On a failure the message shows the written command that created CANARY.
    QVERIFY2(!outcome.canaryMade, qPrintable(*written));
}

}

class TestShellQuoting : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the rows for the slot of the same name without that ending,
    // and QtTest runs that slot once per row.
    void contexts_data();
    void contexts();
    void builtInTemplatesQuoteEveryPlaceholder();
    void valuesReadBackUnchangedByBash_data();
    void valuesReadBackUnchangedByBash();
    void optionFragmentsSplitOnlyWhenPlain_data();
    void optionFragmentsSplitOnlyWhenPlain();
    void emptyValuesKeepTheGrammar_data();
    void emptyValuesKeepTheGrammar();
    void valuesNeverBecomeSyntax_data();
    void valuesNeverBecomeSyntax();
};

void TestShellQuoting::contexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("writtenValues");
    QTest::addColumn<Contexts>("expected");
    // Short names keep each row on one line; plain, an empty list, lets every placeholder be
    // written as "x".
    const Context word = Context::wholeWord;
    const Context bare = Context::bare;
    const Context dq = Context::doubleQuoted;
    const Context sq = Context::singleQuoted;
    const Context other = Context::unclassified;
    const Context syntax = Context::syntax;
    const Context literal = Context::literal;
    const Context literalWord = Context::literalWord;
    const QStringList plain;

    // Worked row: {{a}} stands alone as a word, {{b}} sits between double quotes and {{c}} between
    // single quotes, so the expected places are wholeWord, doubleQuoted and singleQuoted in that
    // order.
    QTest::newRow("one of each") << R"({{a}} "{{b}}" '{{c}}')" << plain << Contexts{word, dq, sq};
    QTest::newRow("inside a word") << "loudnorm=I={{a}} x{{b}}y" << plain << Contexts{bare, bare};
    QTest::newRow("next to another value") << "{{a}}{{b}} {{c}}" << plain << Contexts{bare, bare, word};
    QTest::newRow("after an escaped blank") << R"(a\ {{a}} b)" << plain << Contexts{bare};
    // Only the placeholder right before ">" expects literalWord, and "{{f}}(" expects bare; those
    // before ;, |, & and ) stay whole words.
    QTest::newRow("before operators")
        << "echo {{a}}; x {{b}}| x {{c}}& (x {{d}}) {{e}}>out {{f}}(" << plain
        << Contexts{word, word, word, word, literalWord, bare};
    QTest::newRow("lines and tabs around") << "echo\t{{a}}\n{{b}}" << plain << Contexts{word, word};
    QTest::newRow("escaped quote stays inside") << R"("a\"{{a}}\"" {{b}})" << plain << Contexts{dq, word};
    QTest::newRow("single quote inside double quotes")
        << R"~(python3 -c "f('{{a}}')" '{{b}}')~" << plain << Contexts{dq, sq};
    QTest::newRow("double quote inside single quotes") << R"('"{{a}}"' {{b}})" << plain << Contexts{sq, word};
    QTest::newRow("escaped single quote outside quotes") << R"(\'{{a}} '{{b}}')" << plain << Contexts{bare, sq};
    QTest::newRow("quote characters inside a key are skipped")
        << R"({{a"b}} "{{c}}" {{d'e}} {{f}})" << plain << Contexts{word, dq, word, word};
    QTest::newRow("command substitution in double quotes")
        << R"~("$(basename "{{a}}" {{b}})" {{c}} "{{d}}")~" << plain << Contexts{dq, word, word, dq};
    QTest::newRow("nested parentheses in a substitution")
        << R"~("$(echo $((1)) (x) "{{a}}") {{b}}")~" << plain << Contexts{dq, dq};
    QTest::newRow("backquotes") << "`echo {{a}}` {{b}}" << plain << Contexts{other, word};
    QTest::newRow("parameter expansion")
        << R"("${X:-{{a}}}" ${Y:-"{{b}}"} {{c}})" << plain << Contexts{other, other, word};
    QTest::newRow("words of parameter expansions")
        << "${X-{{a}}} ${X:={{b}}} ${@:+{{c}}} ${1?{{d}}} ${X:-~{{e}}}" << plain
        << Contexts{other, other, other, other, syntax};
    QTest::newRow("parameter expansions before their word")
        << R"(${!{{a}}} ${X:{{b}}} ${A[{{c}}]} ${X#{{d}}} ${X/{{e}}/y} "${X@{{f}}}" ${#X}{{g}})" << plain
        << Contexts{syntax, syntax, syntax, syntax, syntax, syntax, bare};
    QTest::newRow("arithmetic") << "$(( {{a}} + 1 )) {{b}}" << plain << Contexts{syntax, word};
    QTest::newRow("arithmetic commands")
        << "(( {{a}} )); for (({{b}}; 1; )); do :; done; \"$[{{c}}]\" {{d}}" << plain
        << Contexts{syntax, syntax, syntax, word};
    QTest::newRow("after a tilde starting a word")
        << "~{{a}} x~{{b}} ~/{{c}} '~'{{d}} ~{{e}}:x \"~{{f}}\" {a,~{{g}}}" << plain
        << Contexts{literal, bare, bare, bare, literal, dq, literal};
    QTest::newRow("after a tilde in an assignment")
        << "a=~{{a}} a=x:~{{b}} --a=~{{c}} a''=~{{d}}" << plain << Contexts{literal, literal, bare, bare};
    QTest::newRow("inside braces")
        << R"({x,{{a}}} {x,y}{{b}} a{b,"{{c}}"} { echo {{d}}; } `echo {x,{{e}}}`)" << plain
        << Contexts{literal, bare, dq, word, syntax};
    // Beside digits that run into a redirection, as in "1{{b}}>x" and "{{c}}2<x", the place is
    // literal. With a letter in the word, as in "x{{d}}>x", it is bare.
    QTest::newRow("digits before a redirection")
        << R"({{a}}>x 1{{b}}>x {{c}}2<x x{{d}}>x "1"{{e}}>x {{f}}&>x $(echo {{g}}>x))" << plain
        << Contexts{literalWord, literal, literal, bare, bare, word, literalWord};
    QTest::newRow("ANSI-C quotes") << R"($'{{a}}\'' {{b}})" << plain << Contexts{other, word};
    QTest::newRow("locale quotes are double quotes") << R"($"{{a}}")" << plain << Contexts{dq};
    QTest::newRow("dollar before a placeholder") << R"(${{a}} "${{b}}")" << plain << Contexts{syntax, syntax};
    QTest::newRow("dollar in a here-document")
        << "cat <<EOF\n${{a}} $(( {{b}} )) \\${{c}} {{d}}\nEOF" << plain << Contexts{syntax, syntax, other, other};
    QTest::newRow("backslash before a placeholder")
        << R"(\{{a}} "\{{b}}" '\{{c}}')" << plain << Contexts{other, other, sq};
    QTest::newRow("comment") << "echo {{a}} # {{b}}\necho {{c}}" << plain << Contexts{word, other, word};
    QTest::newRow("hash inside a word is no comment") << "a#{{a}} {{b}}#" << plain << Contexts{bare, bare};
    QTest::newRow("here-document") << "cat <<EOF {{a}}\n{{b}}\nEOF\n{{c}}" << plain << Contexts{word, other, other};
    QTest::newRow("here-string") << "cat <<< {{a}}\n{{b}}" << plain << Contexts{word, word};
    QTest::newRow("case inside a substitution")
        << R"~("$(case x in x) echo {{a}};; esac)" "{{b}}")~" << plain << Contexts{other, other};
    QTest::newRow("case at the top level")
        << "case x in x) echo {{a}};; esac; \"{{b}}\"" << plain << Contexts{word, dq};
    QTest::newRow("unterminated quote") << R"("abc {{a}})" << plain << Contexts{dq};

    // What a value is written as decides how the text after it is read.
    QTest::newRow("nothing written before a hash leaves a comment")
        << "{{a}}#{{b}}" << QStringList{"", "x"} << Contexts{bare, other};
    // A written "''" keeps "#" inside a word, so {{b}} stays bare. In the row above, writing
    // nothing leaves "#" at the start of a word and {{b}} inside a comment.
    QTest::newRow("a quoted empty value before a hash") << "{{a}}#{{b}}" << QStringList{"''", "x"}
                                                        << Contexts{bare, bare};
    QTest::newRow("words ending in a blank before a hash")
        << "{{a}}#{{b}}" << QStringList{"-c copy ", "x"} << Contexts{bare, other};
    // "-to " ends in a blank, so {{b}} starts a new word, and writing "" there leaves it a whole
    // word before " c".
    QTest::newRow("a blank written before a value")
        << "x{{a}}{{b}} c" << QStringList{"-to ", ""} << Contexts{bare, word};
    QTest::newRow("nothing after a dollar makes ANSI-C quotes")
        << "${{a}}'{{b}}'" << QStringList{"", "x"} << Contexts{syntax, other};
    QTest::newRow("a letter after a dollar") << "${{a}}'{{b}}'" << QStringList{"x", "x"} << Contexts{syntax, sq};
    QTest::newRow("nothing after a dollar before another value")
        << "${{a}}{{b}}(x) {{c}}" << QStringList{"", "", "", "x"} << Contexts{syntax, syntax, word};
    QTest::newRow("a quoted value ends the tilde's user name")
        << "~{{a}}{{b}}" << QStringList{"'x'", "y"} << Contexts{literal, bare};
    // The written "2" puts digits right before {{b}}, and the redirection follows it, so {{b}}
    // becomes literal.
    QTest::newRow("digits written before a redirection")
        << "{{a}}{{b}}>x" << QStringList{"2", "3"} << Contexts{bare, literal};
    QTest::newRow("nothing after a backslash escapes what follows")
        << R"(\{{a}}"{{b}}")" << QStringList{"", "x"} << Contexts{other, bare};
    // This row and the next make the same case command once written, whether a value completes the
    // word case or writes it whole; {{b}} is unclassified in both.
    QTest::newRow("a value that may complete a case")
        << R"~("$(cas{{a}} x in x) echo {{b}};; esac)")~" << QStringList{"e", "x"} << Contexts{other, other};
    QTest::newRow("a case written by a value")
        << R"~("$({{a}} x in x) echo {{b}};; esac)")~" << QStringList{"case", "x"} << Contexts{bare, other};
}

void TestShellQuoting::contexts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, writtenValues);
    QFETCH(Contexts, expected);
    QCOMPARE(contextsOf(text, writtenValues), expected);
}

void TestShellQuoting::builtInTemplatesQuoteEveryPlaceholder()
{
    // A placeholder where quoting is not followed would make a built-in task fail on the first outside value
    // that needs quotes, and one where bash reads syntax on any value.
    for (const TaskTemplate &entry : TaskTemplate::allTemplates()) {
        // No values are given, so every placeholder is written as "x"; the template's name in the
        // message points to the one that failed.
        const QList<Context> places = contextsOf(entry.commandTemplate());
        QVERIFY2(!places.contains(Context::unclassified) && !places.contains(Context::syntax),
                 qPrintable(entry.name()));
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
    // Each of the 12 commands is paired with each of the 16 values, giving 192 rows named
    // "command, value", such as "bare, plain path".
    for (const auto &[commandName, command] : commands) {
        for (const auto &[valueName, value] : values) {
            QString expected = command.second;
            // Every %v in the expected text becomes the raw value, so a row passes only when bash
            // prints the value back exactly. For "double quotes" with "It's", the expected output
            // is "<It's>".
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

    // The triple braces build Values with the single key v and no fragments.
    const std::optional<QString> written = expanded(command, {{{QStringLiteral("v"), value}}});
    if (!written) {
        // Refused only where the scanner cannot follow bash, and only for a value that needs quoting.
        QCOMPARE(contextsOf(command).constFirst(), Context::unclassified);
        QVERIFY(!ShellQuoting::needsNoQuoting(value));
        return;
    }
    const Outcome outcome = runBash(*written);
    QCOMPARE(QString::fromUtf8(outcome.output), expectedOutput);
    QVERIFY2(!outcome.canaryMade, qPrintable(*written));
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
    // Written as a whole word with the fragment flag set; printf then repeats its format once for
    // each word it receives.
    const std::optional<QString> written = ShellQuoting::quoted(value, Context::wholeWord, true);
    QVERIFY(written);
    const Outcome outcome = runBash(QStringLiteral("printf '<%s>' ") + *written);
    QString expected;
    for (const QString &word : words)
        expected += u'<' + word + u'>';
    // With no arguments printf still runs its format once with %s empty, so an empty fragment
    // prints "<>" rather than nothing.
    if (words.isEmpty())
        expected = QStringLiteral("<>");
    QCOMPARE(QString::fromUtf8(outcome.output), expected);
    QVERIFY(!outcome.canaryMade);
}

void TestShellQuoting::emptyValuesKeepTheGrammar_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Values>("values");
    // What printf shows, each word between angle brackets; "refused" when the command is not written.
    QTest::addColumn<QString>("expectedOutput");

    // An empty value and an empty option fragment beside a value that would run a command if the text
    // between them were read as anything but a word.
    const QString hostile = "1\ntouch CANARY\n#";
    // Keys w and f hold empty text, f being a fragment. v holds hostile, whose line break, command
    // and trailing "#" would run touch if bash read them outside one word.
    const Values empty{{{"w", ""}, {"f", ""}, {"v", hostile}}, {"f"}};
    const QString printed = "<" + hostile + ">";

    // Worked row: if the empty {{w}} left "#" at the start of a word, bash would read the rest as
    // a comment and print only "<a>"; the row expects "#" and hostile to reach printf as one word
    // after "a".
    QTest::newRow("before a hash") << "printf '<%s>' a {{w}}#{{v}}" << empty << "<a><#" + hostile + ">";
    QTest::newRow("fragment before a hash") << "printf '<%s>' a {{f}}#{{v}}" << empty << "<a><#" + hostile + ">";
    QTest::newRow("before an equals sign and a tilde") << "printf '<%s>' a{{w}}=~" << empty << "<a=~>";
    QTest::newRow("fragment before an equals sign") << "printf '<%s>' a{{f}}=~" << empty << "<a=~>";
    QTest::newRow("before a tilde") << "printf '<%s>' {{w}}~ {{f}}~/" << empty << "<~><~/>";
    QTest::newRow("before a brace") << "printf '<%s>' {{w}}{x} {{f}}{a,b}" << empty << "<{x}><a><b>";
    QTest::newRow("before single quotes") << "printf '<%s>' {{w}}'{{v}}'" << empty << printed;
    QTest::newRow("before double quotes") << "printf '<%s>' {{f}}\"{{v}}\"" << empty << printed;
    QTest::newRow("after double quotes") << "printf '<%s>' \"{{w}}\"{{v}}" << empty << printed;
    QTest::newRow("next to a value") << "printf '<%s>' {{w}}{{v}} {{v}}{{f}}" << empty << printed + printed;
    QTest::newRow("between words") << "printf '<%s>' a{{w}}b a{{f}}b" << empty << "<ab><ab>";
    QTest::newRow("in a substitution")
        << "printf '<%s>' \"$(printf '%s' {{w}}#{{v}})\"" << empty << "<#" + hostile + ">";
    // A placeholder that forms a word of its own gives printf no argument when its value is empty,
    // so only a and b are printed.
    QTest::newRow("words of their own are left out")
        << "printf '<%s>' a {{w}} {{f}} b\t{{w}}\n" << empty << "<a><b>";
    QTest::newRow("a whole word before a value") << "printf '<%s>' {{w}} {{v}}" << empty << printed;
    QTest::newRow("words of their own before a semicolon")
        << "printf '<%s>' a {{w}}; printf '<%s>' b {{f}};" << empty << "<a><b>";
    QTest::newRow("words of their own before a pipe")
        << "printf '<%s>' a {{w}}| cat; printf '<%s>' b {{f}}|cat" << empty << "<a><b>";
    QTest::newRow("words of their own before an ampersand")
        << "printf '<%s>' a {{w}}& wait; printf '<%s>' b {{f}}&&:" << empty << "<a><b>";
    // The trailing newline in the expected output comes from echo.
    QTest::newRow("words of their own before a closing parenthesis")
        << "(printf '<%s>' a {{w}}); echo $(printf '<%s>' b {{f}})" << empty << "<a><b>\n";
    // The first printf writes "<a>" into out, the second prints "<b>", and cat prints out last,
    // hence "<b><a>".
    QTest::newRow("words of their own before a redirection")
        << "printf '<%s>' a {{w}}>out; printf '<%s>' b {{f}}</dev/null; cat out" << empty << "<b><a>";
    QTest::newRow("a hash after a fragment's last word")
        << "printf '<%s>' {{f}}#{{v}}" << Values{{{"f", "-to"}, {"v", hostile}}, {"f"}} << "<-to#" + hostile + ">";
    // Where a value cannot be written as a word, what follows it is read as bash reads it, and a value that
    // would need quotes there is refused.
    QTest::newRow("a blank ending a fragment starts a comment")
        << "printf '<%s>' {{f}}#{{v}}" << Values{{{"f", "-to "}, {"v", hostile}}, {"f"}} << "refused";
    QTest::newRow("after a dollar")
        << "printf '<%s>' ${{w}}'{{v}}'" << empty << "refused";
    // Even the plain value "x" is refused after "$", so the refusal depends on the place and not
    // on the value.
    QTest::newRow("after a dollar, whatever the value")
        << "printf '<%s>' ${{w}}'{{v}}'" << Values{{{"w", ""}, {"v", "x"}}} << "refused";
}

void TestShellQuoting::emptyValuesKeepTheGrammar()
{
    compareWithBash();
}

void TestShellQuoting::valuesNeverBecomeSyntax_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Values>("values");
    // What printf shows, each word between angle brackets; "refused" when the command is not written.
    QTest::addColumn<QString>("expectedOutput");
    // Builds Values holding only the key v, with no fragments.
    const auto v = [](const QString &value) { return Values{{{QStringLiteral("v"), value}}}; };

    // Right after a "$" and in arithmetic any text is a name or an expression, and quotes cannot help there.
    QTest::newRow("a name after a dollar") << R"(printf '<%s>' "${{v}}")" << v("HOME") << "refused";
    QTest::newRow("a digit after a dollar") << R"(printf '<%s>' "Cost: ${{v}} USD")" << v("5") << "refused";
    QTest::newRow("nothing after a dollar") << "printf '<%s>' ${{v}}x" << v("") << "refused";
    // Escaping the dollar makes it text, so the value written after it prints unchanged and the
    // row expects "<$HOME>" instead of a refusal.
    QTest::newRow("a dollar written as text") << R"(printf '<%s>' "\${{v}}")" << v("HOME") << "<$HOME>";
    QTest::newRow("an assignment in arithmetic")
        << R"(printf '<%s>' $(({{v}}+1)) "$PATH")" << v("PATH=5") << "refused";
    QTest::newRow("an arithmetic command") << R"((( {{v}} )); printf '<%s>' "$PATH")" << v("PATH=5") << "refused";
    QTest::newRow("old arithmetic") << R"(printf '<%s>' $[{{v}}] "$PATH")" << v("PATH=5") << "refused";
    QTest::newRow("an offset of a parameter")
        << R"(X=abc; printf '<%s>' ${X:{{v}}} "$PATH")" << v("PATH=5") << "refused";
    QTest::newRow("an indirection") << "printf '<%s>' ${!{{v}}}" << v("HOME") << "refused";
    QTest::newRow("a dollar in a here-document") << "cat <<EOF\n${{v}}\nEOF" << v("HOME") << "refused";
    QTest::newRow("arithmetic in a here-document")
        << "cat <<EOF\n$(( {{v}} )) $PATH\nEOF" << v("PATH=5") << "refused";
    // Inside the default word of ${...:-}, the value is written as text, so "HOME" prints as
    // itself.
    QTest::newRow("the default of a parameter") << "printf '<%s>' ${CLIPSTEAD_UNSET:-{{v}}}" << v("HOME") << "<HOME>";

    // After a "~" bash would read a user's name, inside braces a list, before a redirection a descriptor.
    QTest::newRow("a user after a tilde") << "printf '<%s>' ~{{v}}" << v("root") << "<~root>";
    // A "+" after "~" would name the working folder, but the row expects "~+/x" printed as typed.
    QTest::newRow("the working folder after a tilde") << "printf '<%s>' ~{{v}}/x" << v("+") << "<~+/x>";
    QTest::newRow("nothing after a tilde") << "printf '<%s>' ~{{v}}" << v("") << "<~>";
    QTest::newRow("a user in an assignment") << "printf '<%s>' a=~{{v}} a=x:~{{v}}" << v("root")
                                             << "<a=~root><a=x:~root>";
    QTest::newRow("a user in backquotes") << "printf '<%s>' `printf '%s' ~{{v}}`" << v("root") << "refused";
    QTest::newRow("a list inside braces") << "printf '<%s>' {x,{{v}}}" << v("a,b") << "<x><a,b>";
    QTest::newRow("nothing inside braces") << "printf '<%s>' {x,{{v}}}" << v("") << "<x><>";
    // A value of "3" must not complete the range, so the braces print as "{1..3}" rather than as
    // three words.
    QTest::newRow("a range inside braces") << "printf '<%s>' {1..{{v}}}" << v("3") << "<{1..3}>";
    // The written "2" stays an argument and only standard output goes to out, so cat prints
    // "<a><2>".
    QTest::newRow("a descriptor standing alone") << "printf '<%s>' a {{v}}>out; cat out" << v("2") << "<a><2>";
    QTest::newRow("a descriptor's last digits") << "printf '<%s>' a 1{{v}}>out; cat out" << v("2") << "<a><12>";
    QTest::newRow("a descriptor's first digits") << "printf '<%s>' a {{v}}2>out; cat out" << v("3") << "<a><32>";
    // The "0" stays an argument before "</dev/null", so printf's output reaches standard output
    // directly.
    QTest::newRow("a descriptor read from") << "printf '<%s>' a {{v}}</dev/null" << v("0") << "<a><0>";
}

// Whatever a value holds, bash reads it as text: where that cannot be written, the command is refused.
void TestShellQuoting::valuesNeverBecomeSyntax()
{
    compareWithBash();
}

// Supplies main with a QCoreApplication and no GUI; the .moc include below is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestShellQuoting)
#include "tst_shellquoting.moc"
