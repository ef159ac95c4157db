#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class Primitive;

// The console's title: "Output", or for a while after an event a short notice in its place. Only the newest
// notice counts: it stays for the whole delay from its own showing, whatever came before it.
class ConsoleTitle : public QObject
{
    Q_OBJECT

public:
    static inline const QString output = QStringLiteral("Output");

    explicit ConsoleTitle(std::chrono::milliseconds resetDelay, QObject *parent = nullptr);

    QString text() const { return m_text; }

    // Shows `notice` until the delay has passed, then "Output".
    void showTemporaryTitle(const QString &notice);
    // "Output" at once; a reset still pending runs all the same.
    void showOutput();

    // "Project: ", "Job: " or "Task: " and the item's name, by the item's class; "Output" for anything else.
    static QString title(const Primitive *item);

signals:
    void textChanged();

private:
    void setText(const QString &text);

    QString m_text = output;
    QTimer m_reset;
};
