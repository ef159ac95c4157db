#include "support/FolderTexts.h"

#include <QDir>
#include <QTest>

namespace FolderTexts {

void addRows()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");

    const QString home = QDir::homePath();
    QTest::newRow("full path") << "/a/b" << "/a/b";
    QTest::newRow("the root") << "/" << "/";
    QTest::newRow("blanks inside a name") << "/media/big disk/ tb" << "/media/big disk/ tb";
    // A blank at either end is a stray keystroke, not the end of a name: the folder is the one without it.
    QTest::newRow("blank after a full path") << "/some/path/tb " << "/some/path/tb";
    QTest::newRow("blank before the home folder's") << " ~/tb" << home + "/tb";
    QTest::newRow("blank after the home folder's") << "~/tb " << home + "/tb";
    QTest::newRow("tabs around a full path") << "\t/a/b\t" << "/a/b";
    QTest::newRow("line break after a full path") << "/a/b\n" << "/a/b";
    QTest::newRow("the home folder") << "~" << home;
    QTest::newRow("the home folder, with a slash") << "~/" << home + "/";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("relative") << "tb" << "";
    QTest::newRow("relative, from here") << "./tb" << "";
    QTest::newRow("another user's home") << "~ada/x" << "";
    QTest::newRow("a tilde word") << "~x" << "";
}

QByteArray settingsFileValue(const QString &text)
{
    QByteArray quoted = text.toUtf8();
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('\t', "\\t").replace('\n', "\\n");
    return '"' + quoted + '"';
}

}
