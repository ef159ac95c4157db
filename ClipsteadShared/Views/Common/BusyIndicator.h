#pragma once

#include <QTimer>
#include <QWidget>

// The small spinning wheel of work under way, for as long as it is shown. Drawn in the palette's secondary
// colour, so it follows the appearance.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(int diameter, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const int m_diameter;
    int m_step = 0;
    QTimer m_timer;
};
