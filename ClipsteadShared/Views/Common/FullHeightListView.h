#pragma once

#include <QListView>

// A list exactly as tall as its rows at its current width, for a list inside a pane that scrolls as a whole:
// the pane scrolls, the list does not. Only the rows in sight are painted, however many there are.
class FullHeightListView : public QListView
{
    Q_OBJECT

public:
    explicit FullHeightListView(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
};
