#pragma once

#include <QWidget>

// The play badge at a fixed size, with room around it for its shadow.
class PlayBadgeView : public QWidget
{
    Q_OBJECT

public:
    // `size`: the side of the badge's circle.
    explicit PlayBadgeView(qreal size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};
