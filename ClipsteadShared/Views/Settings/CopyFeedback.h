#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// Which row's text was copied a moment ago, so that row can say "Copied". The mark lasts `duration` from its
// own copy; a later copy of another row takes the mark over, and the earlier copy's end leaves it alone.
class CopyFeedback : public QObject
{
    Q_OBJECT

public:
    explicit CopyFeedback(std::chrono::milliseconds duration, QObject *parent = nullptr);

    // Puts `text` on the clipboard and marks `label`.
    void copy(const QString &text, const QString &label);
    std::optional<QString> copiedLabel() const { return m_copiedLabel; }

signals:
    void copiedLabelChanged();

private:
    void setCopiedLabel(const std::optional<QString> &label);

    std::chrono::milliseconds m_duration;
    std::optional<QString> m_copiedLabel;
};
