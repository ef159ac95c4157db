#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopedValueRollback>

namespace {

// Why a folder field's `text` names no folder.
QString whyNoFolder(const QString &text)
{
    // "~" alone and "~/" name the user's own home folder; followed by a name, another user's.
    if (Text::trimmed(text).startsWith(u'~'))
        return QStringLiteral("“~” followed by a name is another user's home folder; a folder in your own begins "
                              "with “~/”.");
    return QStringLiteral("a folder is named by its full path, beginning with “/” or “~”.");
}

}

SettingsBinder::SettingsBinder(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&defaults, &UserDefaults::changed, this, &SettingsBinder::refresh);
}

SettingsBinder::~SettingsBinder()
{
    // The fields are going too: nothing is shown in them any more.
    disconnect(&m_defaults, nullptr, this, nullptr);
    for (const std::function<void()> &endEdit : std::as_const(m_folderEdits))
        endEdit();
}

bool SettingsBinder::eventFilter(QObject *watched, QEvent *event)
{
    // A field hidden with its window or page is left.
    if (event->type() == QEvent::Hide) {
        if (const auto endEdit = m_folderEdits.constFind(watched); endEdit != m_folderEdits.constEnd())
            (*endEdit)();
    }
    return false;
}

void SettingsBinder::follow(const QString &key, QObject *control, std::function<void()> update)
{
    control->setObjectName(key);
    show(update);
    m_updates.insert(key, [this, control = QPointer<QObject>(control), update = std::move(update)] {
        if (control)
            show(update);
    });
}

void SettingsBinder::show(const std::function<void()> &update)
{
    const QScopedValueRollback showing(m_showing, true);
    update();
}

void SettingsBinder::refresh(const QString &key)
{
    for (auto update = m_updates.constFind(key); update != m_updates.constEnd() && update.key() == key; ++update)
        (*update)();
}

void SettingsBinder::store(const QString &key, const QVariant &value)
{
    // A control changed to show its key's value is not an edit of it.
    if (m_showing)
        return;
    const bool stored = m_defaults.set(key, value);
    if (SettingsDefaults::isSecret(key))
        emit secretStored(key, stored);
}

void SettingsBinder::bind(QLineEdit *field, const QString &key)
{
    if (SettingsDefaults::isSecret(key))
        field->setEchoMode(QLineEdit::Password);
    follow(key, field, [this, field, key] {
        const QString value = m_defaults.string(key);
        // Setting the same text again would move the cursor of the user typing in it.
        if (field->text() != value)
            field->setText(value);
    });
    // However the text changed: a keystroke, a paste, or the set-text of the accessibility bus, which types
    // nothing.
    connect(field, &QLineEdit::textChanged, this, [this, key](const QString &text) { store(key, text); });
}

QLabel *SettingsBinder::bindFolder(QLineEdit *field, const QString &key, QWidget *parent)
{
    QLabel *note = PaneWidgets::text(QString(), ViewStyle::TextStyle::caption, parent);
    // What becomes of the text in the field, said under it while it is not simply the folder stored.
    const auto sayWhatBecomesOfTheText = [this, field, note, key] {
        const QString text = field->text();
        const std::optional<QString> folder = Paths::absoluteFolder(text);
        QString said;
        ViewStyle::Tint tint = ViewStyle::Tint::red;
        if (const std::optional<QString> unused = m_defaults.unusedFolder(key); unused && text == *unused) {
            said = QStringLiteral("Not used: ") + whyNoFolder(text)
                + QStringLiteral(" The default folder, “%1”, is used instead.")
                      .arg(SettingsDefaults::defaultValue(key).toString());
        } else if (!folder) {
            said = QStringLiteral("Not saved: ") + whyNoFolder(text);
        } else if (Text::trimmed(text) != text && *folder == m_defaults.string(key)) {
            said = QStringLiteral("Saved as “%1”, without the blanks around it.").arg(*folder);
            tint = ViewStyle::Tint::secondary;
        }
        note->setText(said);
        PaneWidgets::setTint(note, tint);
        note->setVisible(!said.isEmpty());
        // Said to a screen reader too, which reads the field and not the note beside it.
        field->setAccessibleDescription(said);
    };
    follow(key, field, [this, field, key, sayWhatBecomesOfTheText] {
        const std::optional<QString> unused = m_defaults.unusedFolder(key);
        const QString shown = unused.value_or(m_defaults.string(key));
        // A text that names the stored folder another way ("~/Videos", a blank after it) stays as typed, the
        // cursor where it is.
        if (unused ? field->text() != *unused : Paths::absoluteFolder(field->text()) != shown)
            field->setText(shown);
        sayWhatBecomesOfTheText();
    });
    const auto storeFolder = [this, key](const QString &text) {
        if (const std::optional<QString> folder = Paths::absoluteFolder(text))
            store(key, *folder);
    };
    const auto endEdit = [field = QPointer(field), storeFolder] {
        if (!field || !field->isModified())
            return;
        field->setModified(false);
        storeFolder(field->text());
    };
    // However the text changed: a keystroke, a paste, or the set-text of the accessibility bus.
    connect(field, &QLineEdit::textChanged, this,
            [this, field, sayWhatBecomesOfTheText, storeFolder](const QString &text) {
                if (m_showing)
                    return;
                // Typing leaves the field modified until its edit ends; a text set whole does not, and is an edit of
                // its own.
                if (!field->isModified())
                    storeFolder(text);
                sayWhatBecomesOfTheText();
            });
    // Return, or the focus gone elsewhere (another control, another window).
    connect(field, &QLineEdit::editingFinished, this, endEdit);
    field->installEventFilter(this);
    m_folderEdits.insert(field, endEdit);
    connect(field, &QObject::destroyed, this, [this](QObject *gone) { m_folderEdits.remove(gone); });
    return note;
}

void SettingsBinder::bind(QAbstractButton *toggle, const QString &key)
{
    toggle->setCheckable(true);
    follow(key, toggle, [this, toggle, key] { toggle->setChecked(m_defaults.boolean(key)); });
    // However it changed: a click, the space bar, or the toggle action of the accessibility bus, which clicks
    // nothing.
    connect(toggle, &QAbstractButton::toggled, this, [this, key](bool checked) { store(key, checked); });
}

void SettingsBinder::bind(QComboBox *menu, const QString &key)
{
    follow(key, menu, [this, menu, key] { menu->setCurrentIndex(menu->findData(m_defaults.string(key))); });
    connect(menu, &QComboBox::activated, this,
            [this, menu, key](int index) { store(key, menu->itemData(index).toString()); });
}

void SettingsBinder::bind(QButtonGroup *choices, const QString &key, const QStringList &values)
{
    follow(key, choices, [this, choices, key, values] {
        QAbstractButton *chosen = choices->button(int(values.indexOf(m_defaults.string(key))));
        if (chosen) {
            chosen->setChecked(true);
            return;
        }
        // An exclusive group keeps one button checked; to show that none fits, it lets go for a moment.
        choices->setExclusive(false);
        for (QAbstractButton *button : choices->buttons())
            button->setChecked(false);
        choices->setExclusive(true);
    });
    // The button checked is stored, however it came to be checked; the one it unchecked is not.
    connect(choices, &QButtonGroup::idToggled, this, [this, key, values](int id, bool checked) {
        if (checked && id >= 0 && id < values.size())
            store(key, values[id]);
    });
}

QLabel *SettingsBinder::storeFailureNote(const QString &key, QWidget *parent)
{
    QLabel *note = PaneWidgets::text(QStringLiteral("Not saved: the Secret Service did not take the value."),
                                     ViewStyle::TextStyle::caption, parent);
    PaneWidgets::setTint(note, ViewStyle::Tint::red);
    note->hide();
    connect(this, &SettingsBinder::secretStored, note, [note, key](const QString &storedKey, bool stored) {
        if (storedKey == key)
            note->setVisible(!stored);
    });
    return note;
}
