// The two views of a task's raw property bag: the table of the Settings tab, and the JSON editor with its
// check, its colours and its indentation.

#include "ClipsteadShared/Views/Task/JSONTextEditorView.h"
#include "ClipsteadShared/Views/Task/JsonCodeEditor.h"
#include "ClipsteadShared/Views/Task/JsonHighlighter.h"
#include "ClipsteadShared/Views/Task/TaskPropertyTableModel.h"
#include "support/Screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// "name=value" for each row.
QStringList rows(const QList<PropertyItem> &items)
{
    QStringList texts;
    for (const PropertyItem &item : items) {
        if (item.id != item.name)
            texts.append(u"id and name differ: "_s + item.id);
        texts.append(item.name + u'=' + item.value);
    }
    return texts;
}

// The format the highlighter gave the character at `position` of the editor's first line.
QTextCharFormat formatAt(const JsonCodeEditor &editor, int position)
{
    const QTextBlock block = editor.document()->firstBlock();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    }
    return {};
}

}

class TestTaskPropertyEditors : public QObject
{
    Q_OBJECT

private slots:
    void tableRowsOfABag_data();
    void tableRowsOfABag();

    void editorOpensOnTheBagLaidOut_data();
    void editorOpensOnTheBagLaidOut();
    void onlyObjectsAreValid_data();
    void onlyObjectsAreValid();
    void editorChecksAsTheUserTypes();
    void highlighterTellsTokensApart();
    void newLinesKeepTheIndentation();
};

void TestTaskPropertyEditors::tableRowsOfABag_data()
{
    QTest::addColumn<QString>("bag");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("empty") << u"{}"_s << QStringList();
    QTest::newRow("not JSON") << u"{\"a\": "_s << QStringList();
    QTest::newRow("an array") << u"[1, 2]"_s << QStringList();
    QTest::newRow("what the task runs is hidden, the rest shown")
        << uR"({"command_template": "x", "ui_definition": "{}", "native_action": "a", "role": "sink",
               "status": "s", "cs_command_template": "x", "cs_ui_definition": "x", "cs_native_action": "x",
               "cs_role": "x", "cs_status": "x", "icon_name": "photo", "is_disabled": "true"})"_s
        << QStringList{u"icon_name=photo"_s, u"is_disabled=true"_s};
    QTest::newRow("values as text")
        << uR"({"cs_width": 1080.0, "ratio": 0.5, "on": true, "off": false, "nothing": null,
               "list": ["a", 1, [2], {"k": "v"}]})"_s
        << QStringList{u"cs_width=1080"_s, u"list=[\"a\", 1, [2], {\"k\":\"v\"}]"_s,
                       u"nothing=<null>"_s, u"off=0"_s, u"on=1"_s, u"ratio=0.5"_s};
    QTest::newRow("an object over several lines")
        << uR"({"nested": {"b": 1, "a": "x"}})"_s << QStringList{u"nested={\n    \"a\": \"x\",\n    \"b\": 1\n}"_s};
    QTest::newRow("sorted by code point")
        << uR"({"alpha": "1", "_x": "2", "Zeta": "3", "😀": "4", "ﬀ": "5"})"_s
        << QStringList{u"Zeta=3"_s, u"_x=2"_s, u"alpha=1"_s, u"ﬀ=5"_s, u"😀=4"_s};
}

void TestTaskPropertyEditors::tableRowsOfABag()
{
    QFETCH(QString, bag);
    QFETCH(QStringList, rows);

    QCOMPARE(::rows(TaskPropertyTableModel::propertyItems(bag)), rows);
    TaskPropertyTableModel table;
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    table.setPropertiesJSON(bag);
    QCOMPARE(table.rowCount(), rows.size());
    QCOMPARE(table.columnCount(), 2);
    table.setPropertiesJSON(bag + u' ');
    QCOMPARE(resets.size(), rows.isEmpty() ? 0 : 1);
}

void TestTaskPropertyEditors::editorOpensOnTheBagLaidOut_data()
{
    QTest::addColumn<QString>("bag");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<bool>("savable");

    QTest::newRow("a stored bag, unchanged") << u"{\n    \"a\": \"x\",\n    \"b\": 2\n}\n"_s
                                             << u"{\n    \"a\": \"x\",\n    \"b\": 2\n}\n"_s << true;
    QTest::newRow("compact") << uR"({"b":2,"a":[1,{"c":null}]})"_s
                             << u"{\n    \"a\": [\n        1,\n        {\n            \"c\": null\n        }\n    ],\n    \"b\": 2\n}\n"_s
                             << true;
    QTest::newRow("not JSON, as it stands") << u"{\"a\": tru"_s << u"{\"a\": tru"_s << false;
    QTest::newRow("empty, as it stands") << QString() << QString() << false;
    QTest::newRow("an array, laid out") << u"[1]"_s << u"[\n    1\n]\n"_s << false;
}

void TestTaskPropertyEditors::editorOpensOnTheBagLaidOut()
{
    QFETCH(QString, bag);
    QFETCH(QString, buffer);
    QFETCH(bool, savable);

    QCOMPARE(JSONTextEditorView::editBuffer(bag), buffer);
    JSONTextEditorView editor(bag);
    QSignalSpy saved(&editor, &JSONTextEditorView::saved);
    QCOMPARE(editor.editedJsonString(), buffer);
    // Not checked before the first edit, but before a save: only an object is written back.
    QVERIFY(editor.isValidJson());
    QVERIFY(editor.saveButton()->isEnabled());
    editor.save();
    QCOMPARE(saved.size(), savable ? 1 : 0);
    QCOMPARE(editor.isValidJson(), savable);
}

void TestTaskPropertyEditors::onlyObjectsAreValid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // empty for valid text

    const QString notJSON = u"Invalid JSON format"_s;
    const QString notABag = u"Properties must be a JSON object"_s;
    QTest::newRow("object") << u"{\"a\": 1}"_s << QString();
    QTest::newRow("empty object") << u"{}"_s << QString();
    QTest::newRow("empty text") << QString() << notJSON;
    QTest::newRow("a number") << u"42"_s << notJSON;
    QTest::newRow("a string") << u"\"x\""_s << notJSON;
    QTest::newRow("no closing brace") << u"{\"a\": 1"_s << notJSON;
    QTest::newRow("a trailing comma") << u"{\"a\": 1,}"_s << notJSON;
    // Saved in place of the bag, an array would leave the task without a single property.
    QTest::newRow("array") << u"[1]"_s << notABag;
    QTest::newRow("array of the bag") << u"[{\"model\": \"base\"}]"_s << notABag;
    QTest::newRow("empty array") << u"[]"_s << notABag;
}

void TestTaskPropertyEditors::onlyObjectsAreValid()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QCOMPARE(JSONTextEditorView::validationError(text).value_or(QString()), error);
}

void TestTaskPropertyEditors::editorChecksAsTheUserTypes()
{
    const QString bag = u"{\n    \"model\": \"base\"\n}\n"_s;
    JSONTextEditorView editor(bag);
    QSignalSpy saved(&editor, &JSONTextEditorView::saved);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    JsonCodeEditor *text = editor.editor();
    QLabel *invalidNote = nullptr;
    for (QLabel *label : editor.findChildren<QLabel *>()) {
        if (label->text() == u"Invalid JSON format")
            invalidNote = label;
    }
    QVERIFY(invalidNote && !invalidNote->isVisible());
    const QWidget *border = editor.findChild<QWidget *>(u"editorBorder"_s);
    const QString validBorder = border->styleSheet();

    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::End);
    text->setTextCursor(cursor);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QVERIFY(!editor.isValidJson());
    QVERIFY(invalidNote->isVisible());
    QVERIFY(!editor.saveButton()->isEnabled());
    QVERIFY(border->styleSheet() != validBorder);
    editor.save();
    QCOMPARE(saved.size(), 0);
    QVERIFY(editor.isVisible());

    QTest::keyClicks(text, u"}"_s);
    QVERIFY(editor.isValidJson());
    QVERIFY(!invalidNote->isVisible());
    QCOMPARE(border->styleSheet(), validBorder);

    // Valid JSON, yet no bag: refused with its own note.
    cursor.movePosition(QTextCursor::Start);
    text->setTextCursor(cursor);
    QTest::keyClicks(text, u"["_s);
    QVERIFY(!editor.isValidJson());
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(text, u"]"_s);
    QVERIFY(!editor.isValidJson());
    QVERIFY(invalidNote->isVisible());
    QCOMPARE(invalidNote->text(), u"Properties must be a JSON object"_s);
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.save();
    QCOMPARE(saved.size(), 0);
    Screenshots::save(&editor, u"json editor"_s, u"not an object"_s);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Delete);
    QVERIFY(editor.isValidJson());
    QVERIFY(!invalidNote->isVisible());
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // Written exactly as edited, not laid out again.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toString(), u"{\n    \"model\": \"base\"\n}"_s);
    QVERIFY(!editor.isVisible());
}

void TestTaskPropertyEditors::highlighterTellsTokensApart()
{
    JsonCodeEditor editor;
    editor.setPlainText(uR"({"key": "value", "n": -1.5e3, "t": true, "bad": nope, "open": "unterminated)"_s);
    const JsonHighlighter &colors = *editor.highlighter();

    QCOMPARE(formatAt(editor, 1), colors.keyFormat());
    QCOMPARE(formatAt(editor, 9), colors.stringFormat());
    QCOMPARE(formatAt(editor, 23), colors.numberFormat());
    QCOMPARE(formatAt(editor, 36), colors.literalFormat());
    QCOMPARE(formatAt(editor, 50), colors.errorFormat());
    QCOMPARE(formatAt(editor, 64), colors.errorFormat());
    QCOMPARE(formatAt(editor, 0), QTextCharFormat()); // punctuation keeps the text colour
    const QList<QColor> distinct = {colors.keyFormat().foreground().color(), colors.stringFormat().foreground().color(),
                                    colors.numberFormat().foreground().color(),
                                    colors.literalFormat().foreground().color()};
    for (qsizetype i = 0; i < distinct.size(); ++i)
        QCOMPARE(distinct.count(distinct[i]), 1);
}

void TestTaskPropertyEditors::newLinesKeepTheIndentation()
{
    JsonCodeEditor editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setFocus();
    QTest::keyClicks(&editor, u"{"_s);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, u"\"a\": ["_s);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, u"1,"_s);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, u"2"_s);

    QCOMPARE(editor.toPlainText(), u"{\n    \"a\": [\n        1,\n        2"_s);
}

QTEST_MAIN(TestTaskPropertyEditors)
#include "tst_taskpropertyeditors.moc"
