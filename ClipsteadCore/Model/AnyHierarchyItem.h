#pragma once

#include <QHashFunctions>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

class Primitive;

// Lets projects, jobs and tasks stand in one list. `id` is taken from the item when it is wrapped; two
// wrappers are equal when their ids and their items' ids are.
struct AnyHierarchyItem
{
    QUuid id;
    std::shared_ptr<Primitive> base;

    AnyHierarchyItem() = default;
    explicit AnyHierarchyItem(std::shared_ptr<Primitive> item);

    // The wrapped item's children, unchanged.
    std::optional<QList<AnyHierarchyItem>> children() const;

    // The wrapped item as one of the model classes, or null when it is another one.
    template<class T>
    std::shared_ptr<T> as() const
    {
        return std::dynamic_pointer_cast<T>(base);
    }

    friend bool operator==(const AnyHierarchyItem &a, const AnyHierarchyItem &b);
};

size_t qHash(const AnyHierarchyItem &item, size_t seed = 0);
