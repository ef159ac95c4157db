#pragma once

#include "ClipsteadCore/Model/JobTaskStatus.h"
#include "ClipsteadCore/Model/Primitive.h"
#include "ClipsteadCore/Model/TaskRole.h"

#include <memory>

class Job;

// One step of a job. Its template's settings live in its property bag under "command_template",
// "ui_definition", "native_action", "role" and "icon_name"; "is_disabled" switches it off.
class JobTask final : public Primitive
{
    Q_OBJECT
    Q_PROPERTY(JobTaskStatus status READ status WRITE setStatus NOTIFY statusChanged)

public:
    static constexpr QLatin1StringView defaultIconName{"gearshape"};
    static constexpr QLatin1StringView emptyUiDefinition{"{}"};

    // Only the settings that differ from a plain task's are written into `propertiesJSON`, so a task made
    // with nothing but defaults keeps the given text exactly.
    explicit JobTask(const QString &name, const QStringList &tags = {}, const QString &description = {},
                     const QString &propertiesJSON = QStringLiteral("{}"),
                     JobTaskStatus status = JobTaskStatus::Pending, const QUuid &id = QUuid::createUuid(),
                     const QString &commandTemplate = {}, const QString &uiDefinition = emptyUiDefinition,
                     const std::optional<QString> &nativeAction = std::nullopt, TaskRole role = TaskRole::Task,
                     const QString &iconName = defaultIconName);
    JobTask(const QString &name, const QUuid &id);

    JobTaskStatus status() const { return m_status; }
    void setStatus(JobTaskStatus status);

    // The status text; a text that names no status sets Pending.
    QString statusValue() const override;
    void setStatusValue(const QString &statusValue) override;

    // The job that holds the task; null until one is set and once that job is released. Every assignment
    // notifies. Putting a task into a job's list does not set it: whoever puts it there does.
    std::shared_ptr<Job> parentJob() const { return m_parentJob.lock(); }
    void setParentJob(const std::shared_ptr<Job> &job);

    std::optional<QList<AnyHierarchyItem>> children() const override { return std::nullopt; }

    // A missing or unknown "role" reads as Task.
    TaskRole role() const;
    void setRole(TaskRole role);
    QString commandTemplate() const;
    void setCommandTemplate(const QString &commandTemplate);
    // The task's form description, a JSON text.
    QString uiDefinition() const;
    void setUiDefinition(const QString &uiDefinition);
    std::optional<QString> nativeAction() const;
    void setNativeAction(const std::optional<QString> &nativeAction);
    QString iconName() const;
    void setIconName(const QString &iconName);
    // Only the exact text "true" disables a task.
    bool isDisabled() const;

signals:
    void statusChanged();
    void parentJobChanged();

private:
    std::weak_ptr<Job> m_parentJob;
    JobTaskStatus m_status = JobTaskStatus::Pending;
};
