#pragma once

#include <QWidget>

class BusyIndicator;
class JobTaskViewModel;
class QLabel;
class QTableView;
class QToolButton;
class TaskPropertyTableModel;

// The "Settings" tab of the task pane, its technical side: the command the task would run now (secret
// settings masked), the raw property table with the button that opens the JSON editor, and the task's
// reference id. Nothing here changes the task but the editor.
class TaskSettingsTab : public QWidget
{
    Q_OBJECT

public:
    explicit TaskSettingsTab(JobTaskViewModel &model, QWidget *parent = nullptr);

    QString commandPreviewText() const;
    QTableView *propertyTable() const { return m_table; }
    TaskPropertyTableModel *propertyModel() const { return m_properties; }
    QToolButton *editButton() const { return m_edit; }

    // Shows the task as it is now. Making the preview logs the command, as every resolution does.
    void refresh();

signals:
    // The user asked to edit the whole property bag as JSON.
    void editPropertiesRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();
    void copyCurrentCell();

    JobTaskViewModel &m_model;
    BusyIndicator *m_busy;
    QLabel *m_command;
    QToolButton *m_edit;
    TaskPropertyTableModel *m_properties;
    QTableView *m_table;
    QLabel *m_referenceTitle;
    QLabel *m_referenceId;
};
