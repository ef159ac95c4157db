#include "ClipsteadBasic/Windows/DetailChoice.h"

#include "ClipsteadCore/Model/Project.h"

#include <algorithm>

DetailChoice DetailChoice::choose(const std::optional<QUuid> &selection, const QList<AnyHierarchyItem> &rootItems)
{
    if (!selection)
        return {};
    const auto found = std::find_if(rootItems.begin(), rootItems.end(),
                                    [&selection](const AnyHierarchyItem &item) { return item.id == *selection; });
    if (found == rootItems.end())
        return {};
    const std::shared_ptr<Project> project = found->as<Project>();
    if (!project)
        return {};
    if (project->jobs().isEmpty())
        return {Page::noJobFound, project, nullptr};
    return {Page::jobDetail, project, project->jobs().first()};
}
