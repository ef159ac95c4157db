#pragma once

#include "ClipsteadCore/Model/TaskRole.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class JobTask;

// One entry of the built-in catalogue: what a new task copies to know what it runs (a shell command template
// or a native action), how its form looks and where it stands in a pipeline. Records never change once made;
// each gets its own id, so only copies of the same record compare equal.
class TaskTemplate
{
public:
    TaskTemplate(const QString &name, const QString &description, const QString &defaultPropertiesJSON,
                 const QString &commandTemplate, const QString &uiDefinitionJSON,
                 const std::optional<QString> &nativeAction, TaskRole role, const QString &iconName,
                 bool isInternal);

    const QUuid &id() const { return m_id; }
    // Also the key the application finds a template by; not unique (see named()).
    const QString &name() const { return m_name; }
    const QString &description() const { return m_description; }
    // The JSON object text a new task starts its property bag with.
    const QString &defaultPropertiesJSON() const { return m_defaultPropertiesJSON; }
    // Empty for a template with a native action.
    const QString &commandTemplate() const { return m_commandTemplate; }
    // The task form's description, a compact JSON text; "{}" for none.
    const QString &uiDefinitionJSON() const { return m_uiDefinitionJSON; }
    const std::optional<QString> &nativeAction() const { return m_nativeAction; }
    TaskRole role() const { return m_role; }
    const QString &iconName() const { return m_iconName; }
    // Internal templates are not offered by the task library.
    bool isInternal() const { return m_isInternal; }

    bool operator==(const TaskTemplate &other) const = default;

    // A new pending task holding copies of this template's texts: it never reads the id or isInternal, and
    // from then on nothing ties the task to the template.
    std::shared_ptr<JobTask> makeTask() const;

    // The 34 built-in templates in catalogue order. Made on first use, from any thread, and the same list
    // (with the same ids) for the rest of the run.
    static const QList<TaskTemplate> &allTemplates();

    // The first catalogue entry named exactly `name`: two entries are called "Resize to 720p", and every
    // lookup means the first of them.
    static std::optional<TaskTemplate> named(const QString &name);

    // The source templates that fit a new project's links or folder, by name.
    static QStringList defaultSourceTemplateNames(const std::optional<QUrl> &link,
                                                  const std::optional<QUrl> &secondLink,
                                                  const std::optional<QString> &localFolderPath);

private:
    QUuid m_id;
    QString m_name;
    QString m_description;
    QString m_defaultPropertiesJSON;
    QString m_commandTemplate;
    QString m_uiDefinitionJSON;
    std::optional<QString> m_nativeAction;
    TaskRole m_role;
    QString m_iconName;
    bool m_isInternal;
};

size_t qHash(const TaskTemplate &taskTemplate, size_t seed = 0);
