#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class CopyFeedback;
class QLabel;
class QPushButton;

// A small window under a button that tells how to install one tool, with a button that copies the line.
// It closes like a popup: a click anywhere else ends it, and that click still reaches what it was aimed at,
// except a click on its own button, which only closes it.
class HelpPopover : public QFrame
{
    Q_OBJECT

public:
    HelpPopover(CopyFeedback &copyFeedback, QWidget *parent);

    // Shows the help of the row `label` under `anchor`.
    void present(const QString &label, const QString &hint, QWidget *anchor);
    QString label() const { return m_label; }

signals:
    void dismissed(const QString &label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshCopyButton();

    CopyFeedback &m_copyFeedback;
    QString m_label;
    QPointer<QWidget> m_anchor;
    QLabel *m_hint;
    QPushButton *m_copyButton;
};
