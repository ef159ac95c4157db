#include "ClipsteadCore/Templates/TaskTemplate.h"

#include "ClipsteadCore/Templates/BuiltinTemplates.h"
#include "ClipsteadCore/Model/JobTask.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

TaskTemplate::TaskTemplate(const QString &name, const QString &description, const QString &defaultPropertiesJSON,
                           const QString &commandTemplate, const QString &uiDefinitionJSON,
                           const std::optional<QString> &nativeAction, TaskRole role, const QString &iconName,
                           bool isInternal)
    : m_id(QUuid::createUuid())
    , m_name(name)
    , m_description(description)
    , m_defaultPropertiesJSON(defaultPropertiesJSON)
    , m_commandTemplate(commandTemplate)
    , m_uiDefinitionJSON(uiDefinitionJSON)
    , m_nativeAction(nativeAction)
    , m_role(role)
    , m_iconName(iconName)
    , m_isInternal(isInternal)
{
}

std::shared_ptr<JobTask> TaskTemplate::makeTask() const
{
    return std::make_shared<JobTask>(m_name, QStringList(), m_description, m_defaultPropertiesJSON,
                                     JobTaskStatus::Pending, QUuid::createUuid(), m_commandTemplate,
                                     m_uiDefinitionJSON, m_nativeAction, m_role, m_iconName);
}

const QList<TaskTemplate> &TaskTemplate::allTemplates()
{
    static const QList<TaskTemplate> catalogue = BuiltinTemplates::make();
    return catalogue;
}

std::optional<TaskTemplate> TaskTemplate::named(const QString &name)
{
    for (const TaskTemplate &entry : allTemplates()) {
        if (entry.name() == name)
            return entry;
    }
    return std::nullopt;
}

QStringList TaskTemplate::defaultSourceTemplateNames(const std::optional<QUrl> &link,
                                                     const std::optional<QUrl> &secondLink,
                                                     const std::optional<QString> &localFolderPath)
{
    if (link) {
        const QString text = link->toString(QUrl::FullyEncoded);
        if (text.contains(u"open.spotify.com"))
            return {u"Import from Spotify"_s, u"YouTube Search"_s, u"Import from YouTube"_s};
        if (text.contains(u"youtube.com") || text.contains(u"youtu.be"))
            return {u"Import from YouTube"_s};
    }
    if (secondLink)
        return {u"Import from YouTube"_s};
    if (localFolderPath)
        return {u"Import from Local File"_s};
    return {};
}

size_t qHash(const TaskTemplate &taskTemplate, size_t seed)
{
    seed = qHashMulti(seed, taskTemplate.id(), taskTemplate.name(), taskTemplate.description(),
                      taskTemplate.defaultPropertiesJSON(), taskTemplate.commandTemplate(),
                      taskTemplate.uiDefinitionJSON(), taskTemplate.nativeAction().has_value());
    if (taskTemplate.nativeAction())
        seed = qHashMulti(seed, *taskTemplate.nativeAction());
    return qHashMulti(seed, TaskRoles::text(taskTemplate.role()), taskTemplate.iconName(), taskTemplate.isInternal());
}
