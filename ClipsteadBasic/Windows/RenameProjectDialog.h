#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The "Rename Project" alert: one field, prefilled, and the buttons Cancel and Rename.
class RenameProjectDialog : public QDialog
{
    Q_OBJECT

public:
    RenameProjectDialog(const QString &name, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *renameButton() const { return m_renameButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    QLineEdit *m_nameField;
    QPushButton *m_renameButton;
    QPushButton *m_cancelButton;
};
