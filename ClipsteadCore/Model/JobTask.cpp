#include "ClipsteadCore/Model/JobTask.h"

namespace {

const QString roleKey = QStringLiteral("role");
const QString commandTemplateKey = QStringLiteral("command_template");
const QString uiDefinitionKey = QStringLiteral("ui_definition");
const QString nativeActionKey = QStringLiteral("native_action");
const QString iconNameKey = QStringLiteral("icon_name");
const QString isDisabledKey = QStringLiteral("is_disabled");

}

JobTask::JobTask(const QString &name, const QStringList &tags, const QString &description,
                 const QString &propertiesJSON, JobTaskStatus status, const QUuid &id,
                 const QString &commandTemplate, const QString &uiDefinition,
                 const std::optional<QString> &nativeAction, TaskRole role, const QString &iconName)
    : Primitive(name, id)
{
    setTags(tags);
    setDescription(description);
    setPropertiesJSON(propertiesJSON);
    setStatus(status);
    if (!commandTemplate.isEmpty())
        setCommandTemplate(commandTemplate);
    if (uiDefinition != emptyUiDefinition)
        setUiDefinition(uiDefinition);
    if (nativeAction)
        setNativeAction(nativeAction);
    if (role != TaskRole::Task)
        setRole(role);
    if (iconName != defaultIconName)
        setIconName(iconName);
}

JobTask::JobTask(const QString &name, const QUuid &id)
    : JobTask(name, {}, {}, QStringLiteral("{}"), JobTaskStatus::Pending, id)
{
}

void JobTask::setStatus(JobTaskStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    markChanged();
    emit statusChanged();
    emit statusValueChanged();
}

QString JobTask::statusValue() const
{
    return JobTaskStatuses::text(m_status);
}

void JobTask::setStatusValue(const QString &statusValue)
{
    setStatus(JobTaskStatuses::fromText(statusValue).value_or(JobTaskStatus::Pending));
}

void JobTask::setParentJob(const std::shared_ptr<Job> &job)
{
    m_parentJob = job;
    emit parentJobChanged();
}

TaskRole JobTask::role() const
{
    return TaskRoles::fromText(property<QString>(roleKey).value_or(QString())).value_or(TaskRole::Task);
}

void JobTask::setRole(TaskRole role)
{
    setProperty(TaskRoles::text(role), roleKey);
}

QString JobTask::commandTemplate() const
{
    return property<QString>(commandTemplateKey).value_or(QString());
}

void JobTask::setCommandTemplate(const QString &commandTemplate)
{
    setProperty(commandTemplate, commandTemplateKey);
}

QString JobTask::uiDefinition() const
{
    return property<QString>(uiDefinitionKey).value_or(emptyUiDefinition);
}

void JobTask::setUiDefinition(const QString &uiDefinition)
{
    setProperty(uiDefinition, uiDefinitionKey);
}

std::optional<QString> JobTask::nativeAction() const
{
    return property<QString>(nativeActionKey);
}

void JobTask::setNativeAction(const std::optional<QString> &nativeAction)
{
    setProperty(nativeAction, nativeActionKey);
}

QString JobTask::iconName() const
{
    return property<QString>(iconNameKey).value_or(defaultIconName);
}

void JobTask::setIconName(const QString &iconName)
{
    setProperty(iconName, iconNameKey);
}

bool JobTask::isDisabled() const
{
    return property<QString>(isDisabledKey).value_or(QString()) == u"true";
}
