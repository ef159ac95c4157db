#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text wrapped at word boundaries to at most a given number of lines, the last ending in "…" when the text
// goes on; however long the text, it asks for no width of its own. It is drawn in the foreground colour of its
// place unless given one. A click on it reports clicked().
class ElidedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(int maximumLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);

    // The lines shown at `width`.
    QStringList visibleLines(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_maximumLines;
    QString m_text;
    QColor m_color;
};
