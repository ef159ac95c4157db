#pragma once

#include "ClipsteadShared/Views/Badges/ChipView.h"

// One tag of an item: its text in 12-point medium orange on orange at 10 %.
class TagView : public ChipView
{
    Q_OBJECT

public:
    explicit TagView(const QString &tag, QWidget *parent = nullptr);

    QString tag() const { return m_tag; }

    std::optional<Chip> chip() const override;

private:
    QString m_tag;
};
