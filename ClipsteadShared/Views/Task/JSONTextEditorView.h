#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class JsonCodeEditor;
class QFrame;
class QLabel;
class QPushButton;

// The sheet in which a task's whole property bag is edited as JSON text, checked as it is typed. Save hands
// the text on exactly as edited; Cancel hands on nothing. Only a JSON object can be saved: a bag is one, and
// anything else in its place would leave the task without its properties.
class JSONTextEditorView : public QDialog
{
    Q_OBJECT

public:
    // Opens on `jsonString` laid out afresh, or on the text unchanged when it is not JSON; either way the text
    // counts as valid until it is edited or saved.
    explicit JSONTextEditorView(const QString &jsonString, QWidget *parent = nullptr);

    // The text the editor opens with for a bag text.
    static QString editBuffer(const QString &jsonString);
    // Why the text cannot be saved as a property bag, as the sheet says it: not JSON, or JSON other than an
    // object. None for an object.
    static std::optional<QString> validationError(const QString &text);

    QString editedJsonString() const;
    bool isValidJson() const { return m_isValidJson; }
    JsonCodeEditor *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }

    // Hands the edited text on and closes when it is a JSON object; otherwise says why not and hands on
    // nothing.
    void save();

signals:
    void saved(const QString &jsonString);

protected:
    void changeEvent(QEvent *event) override;

private:
    void validate();
    void applyStyle();

    JsonCodeEditor *m_editor;
    QFrame *m_border;
    QLabel *m_invalid;
    QPushButton *m_save;
    bool m_isValidJson = true;
};
