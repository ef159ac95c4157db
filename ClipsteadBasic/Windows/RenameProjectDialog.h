#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The "Rename Project" alert: one field, prefilled, and the buttons Cancel and Rename. A name that cannot be
// given disables Rename, and why is said under the field (and to a screen reader, as the field's description).
class RenameProjectDialog : public QDialog
{
    Q_OBJECT

public:
    // Why a typed name cannot be given; none when it can.
    using Refusal = std::function<std::optional<QString>(const QString &name)>;

    RenameProjectDialog(const QString &name, Refusal refusal, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *renameButton() const { return m_renameButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Why Rename is disabled; hidden while it is not.
    QLabel *refusalNote() const { return m_refusalNote; }

    // Checks the name once more, as the other projects may have changed while the alert was open: a name
    // refused now keeps the alert open, saying why.
    void accept() override;

private:
    void checkName();

    Refusal m_refusal;
    QLineEdit *m_nameField;
    QLabel *m_refusalNote;
    QPushButton *m_renameButton;
    QPushButton *m_cancelButton;
};
