#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QString>
#include <QWidget>

// One figure of an item: its value in 14-point bold in its tint, then its label in 12-point medium secondary,
// on the tint at 10 % over its background role's colour; both texts made as dark or light as it takes to read as
// text there.
class StatBadge : public QWidget
{
    Q_OBJECT

public:
    StatBadge(const QString &label, const QString &value, ViewStyle::Tint color, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
    ViewStyle::Tint m_color;
};
