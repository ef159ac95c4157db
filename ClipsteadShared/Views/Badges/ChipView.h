#pragma once

#include "ClipsteadShared/Views/Badges/Chip.h"

#include <QWidget>

// A widget that shows one chip at its natural size; the chip is made afresh from the palette at every paint, so
// a change of appearance reaches it. A view with no chip to show hides itself and takes no room.
class ChipView : public QWidget
{
    Q_OBJECT

public:
    explicit ChipView(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What the view shows now; none while it shows nothing.
    virtual std::optional<Chip> chip() const = 0;

protected:
    // Call when what chip() gives has changed.
    void chipChanged();
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
