#include "ClipsteadBasic/Windows/RenameProjectDialog.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RenameProjectDialog::RenameProjectDialog(const QString &name, QWidget *parent)
    : QDialog(parent)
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

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_renameButton = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    m_renameButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_nameField);
    layout->addWidget(buttons);
}
