#pragma once

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
class UserDefaults;

// The one way a settings pane edits the settings: `bind` links a control to its key, and `refresh` moves a
// changed key back into its controls. A control shows its key's value, the default while the key is unset;
// it writes the key the moment the user changes it (a folder field once the edit ends), by mouse, key or the
// accessibility bus, and never on its own, so opening a pane writes nothing;
// and it follows the key whenever anything else changes it (another pane, the account manager). Each bound
// control is named after its key.
class SettingsBinder : public QObject
{
    Q_OBJECT

public:
    SettingsBinder(UserDefaults &defaults, QObject *parent);
    // Closing the pane ends the edits of its folder fields.
    ~SettingsBinder() override;

    UserDefaults &defaults() const { return m_defaults; }

    // Every change of the text is stored as it is made, a keystroke as a text set through the accessibility
    // bus. The field of a secret key is masked, and its text goes to the Secret Service.
    void bind(QLineEdit *field, const QString &key);
    // The field of a folder. What the user types is stored when the edit ends (Return, leaving the field, closing
    // the pane), so a folder passed on the way ("~" on the way to "~/Videos") is never stored; a text set whole, as
    // the accessibility bus's set-text sets it, is an edit of its own, stored at once. The folder the text names
    // (Paths::absoluteFolder: without the white space around it, a leading "~" standing for the home folder) is
    // stored; a text that names none (a relative path, another user's "~name", an empty field) is not, the folder
    // stored before the edit staying. The note returned, to be placed under the field, says why until the text
    // names a folder again, and which folder was saved while the text has blanks around it. A stored text that
    // names no folder (an earlier version's, or written by hand) is shown as it is, with a note that the default
    // folder is used instead.
    QLabel *bindFolder(QLineEdit *field, const QString &key, QWidget *parent);
    // A check box for a flag.
    void bind(QAbstractButton *toggle, const QString &key);
    // A menu whose items carry their stored texts as item data; a stored text no item carries selects none.
    void bind(QComboBox *menu, const QString &key);
    // Radio buttons whose ids index `values`; a stored text that is not among them checks none.
    void bind(QButtonGroup *choices, const QString &key, const QStringList &values);

    // A red note that shows while the last edit of a secret key could not be stored, because the Secret
    // Service did not take it.
    QLabel *storeFailureNote(const QString &key, QWidget *parent);

public slots:
    void refresh(const QString &key);

signals:
    void secretStored(const QString &key, bool stored);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void store(const QString &key, const QVariant &value);
    void follow(const QString &key, QObject *control, std::function<void()> update);
    // Runs `update`, which shows a key in its control; what the control reports meanwhile is not stored.
    void show(const std::function<void()> &update);

    UserDefaults &m_defaults;
    QMultiHash<QString, std::function<void()>> m_updates;
    // By folder field: ends the edit under way, if there is one.
    QHash<QObject *, std::function<void()>> m_folderEdits;
    bool m_showing = false;
};
