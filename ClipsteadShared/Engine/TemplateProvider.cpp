#include "ClipsteadShared/Engine/TemplateProvider.h"

#include <QStringView>

namespace TemplateProvider {

QList<TaskTemplate> basicTemplates()
{
    static constexpr QStringView starterNames[] = {u"Import from Local File", u"Transcribe", u"AI Clips"};
    QList<TaskTemplate> starters;
    for (const QStringView name : starterNames) {
        if (const std::optional<TaskTemplate> entry = TaskTemplate::named(name.toString()))
            starters.append(*entry);
    }
    return starters;
}

const QList<TaskTemplate> &allTemplates()
{
    return TaskTemplate::allTemplates();
}

}
