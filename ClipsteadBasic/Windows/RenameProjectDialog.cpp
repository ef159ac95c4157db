#include "ClipsteadBasic/Windows/RenameProjectDialog.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RenameProjectDialog::RenameProjectDialog(const QString &name, Refusal refusal, QWidget *parent)
    : QDialog(parent)
    , m_refusal(std::move(refusal))
    , m_nameField(new QLineEdit(name, this))
{
    setWindowTitle(QStringLiteral("Rename Project"));
    auto *title = new QLabel(QStringLiteral("Rename Project"), this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline));
    m_nameField->setPlaceholderText(QStringLiteral("Project Name"));
    // A screen reader reads a placeholder as a hint at most, not as the field's name.
    m_nameField->setAccessibleName(m_nameField->placeholderText());
    m_nameField->setMinimumWidth(260);
    m_nameField->selectAll();
    m_refusalNote = PaneWidgets::text(QString(), ViewStyle::TextStyle::caption, this);
    PaneWidgets::setTint(m_refusalNote, ViewStyle::Tint::red);

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_renameButton = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    m_renameButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // However the text changed: a keystroke, a paste, or the set-text of the accessibility bus.
    connect(m_nameField, &QLineEdit::textChanged, this, &RenameProjectDialog::checkName);
    checkName();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_nameField);
    layout->addWidget(m_refusalNote);
    layout->addWidget(buttons);
}

void RenameProjectDialog::checkName()
{
    const std::optional<QString> refused = m_refusal(m_nameField->text());
    m_refusalNote->setText(refused.value_or(QString()));
    m_refusalNote->setVisible(refused.has_value());
    m_nameField->setAccessibleDescription(refused.value_or(QString()));
    m_renameButton->setEnabled(!refused);
}

void RenameProjectDialog::accept()
{
    checkName();
    if (m_renameButton->isEnabled())
        QDialog::accept();
}
