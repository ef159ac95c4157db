#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

class Job;
class Project;

// What a main window's detail column shows for its selection.
struct DetailChoice
{
    enum class Page { welcome, noJobFound, jobDetail };

    Page page = Page::welcome;
    // For the job detail: the selected project and its first job, the only one this window reaches.
    std::shared_ptr<Project> project;
    std::shared_ptr<Job> job;

    // Only the projects at the top of the tree are looked at: no selection, an id found nowhere there, or the
    // id of anything but a project shows the welcome; a project without jobs shows that it has none.
    static DetailChoice choose(const std::optional<QUuid> &selection, const QList<AnyHierarchyItem> &rootItems);
};
