#include "ClipsteadCore/Model/AnyHierarchyItem.h"

#include "ClipsteadCore/Model/Primitive.h"

#include <utility>

namespace {

QUuid baseId(const AnyHierarchyItem &item)
{
    return item.base ? item.base->id() : QUuid();
}

}

AnyHierarchyItem::AnyHierarchyItem(std::shared_ptr<Primitive> item)
    : id(item ? item->id() : QUuid())
    , base(std::move(item))
{
}

std::optional<QList<AnyHierarchyItem>> AnyHierarchyItem::children() const
{
    if (!base)
        return std::nullopt;
    return base->children();
}

bool operator==(const AnyHierarchyItem &a, const AnyHierarchyItem &b)
{
    return a.id == b.id && baseId(a) == baseId(b);
}

size_t qHash(const AnyHierarchyItem &item, size_t seed)
{
    return qHashMulti(seed, item.id, baseId(item));
}
