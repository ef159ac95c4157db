#pragma once

#include <QDialog>
#include <QString>

class JsonCodeEditor;
class QFrame;
class QLabel;
class QPushButton;

// The sheet in which a task's whole property bag is edited as JSON text, checked as it is typed. Save hands
// the text on exactly as edited; Cancel hands on nothing. Text that is not JSON cannot be saved.
class JSONTextEditorView : public QDialog
{
    Q_OBJECT

public:
    // Opens on `jsonString` laid out afresh, or on the text unchanged when it is not JSON; either way the text
    // counts as valid until it is edited.
    explicit JSONTextEditorView(const QString &jsonString, QWidget *parent = nullptr);

    // The text the editor opens with for a bag text.
    static QString editBuffer(const QString &jsonString);
    // Whether the text is a JSON object or array; only the syntax counts.
    static bool validateJSON(const QString &text);

    QString editedJsonString() const;
    bool isValidJson() const { return m_isValidJson; }
    JsonCodeEditor *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }

    // Hands the edited text on and closes, while it is valid.
    void save();

signals:
    void saved(const QString &jsonString);

protected:
    void changeEvent(QEvent *event) override;

private:
    void textDidChange();
    void applyStyle();

    JsonCodeEditor *m_editor;
    QFrame *m_border;
    QLabel *m_invalid;
    QPushButton *m_save;
    bool m_isValidJson = true;
};
