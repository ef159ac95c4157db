#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The empty state of a place that has nothing to show: a large symbol over a title, centred.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT

public:
    ContentUnavailableView(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    QString title() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_symbol;
    QLabel *m_image;
    QLabel *m_title;
};
