#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QString>
#include <QUuid>

// One figure shown in a hero header ("Tasks" 3, in red). Every stat made is a new one, with an id of its own.
struct HeroStat
{
    HeroStat(const QString &label, const QString &value, ViewStyle::Tint color)
        : label(label)
        , value(value)
        , color(color)
    {
    }

    QUuid id = QUuid::createUuid();
    QString label;
    QString value;
    ViewStyle::Tint color;
};
