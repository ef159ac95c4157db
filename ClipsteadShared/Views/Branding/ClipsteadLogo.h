#pragma once

#include <QWidget>

// The product's logo at any size: the play badge, `size` points wide, over the wordmark "CLIPSTEAD" and the
// tagline "EDIT LIKE A PRO". Every measure is a share of the size, except the badge's shadow, which stays the
// same at every size and is given room around the badge.
class ClipsteadLogo : public QWidget
{
    Q_OBJECT

public:
    explicit ClipsteadLogo(qreal size, QWidget *parent = nullptr);

    qreal size() const { return m_size; }
    // Where the badge's circle lies in the widget.
    QRectF badgeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont wordmarkFont() const;
    QFont taglineFont() const;

    qreal m_size;
};
