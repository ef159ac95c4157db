#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QString>

// One figure shown in a hero header: "3 Tasks" in red. The header draws its figures afresh whenever it is
// given them, so a figure needs no identity of its own.
struct HeroStat
{
    QString label;
    QString value;
    ViewStyle::Tint color;
};
