#include "ClipsteadShared/Views/Settings/CopyFeedback.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"

#include <QTimer>

CopyFeedback::CopyFeedback(std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent)
    , m_duration(duration)
{
}

void CopyFeedback::copy(const QString &text, const QString &label)
{
    PaneWidgets::copyToClipboard(text);
    setCopiedLabel(label);
    QTimer::singleShot(m_duration, this, [this, label] {
        if (m_copiedLabel == label)
            setCopiedLabel(std::nullopt);
    });
}

void CopyFeedback::setCopiedLabel(const std::optional<QString> &label)
{
    if (m_copiedLabel == label)
        return;
    m_copiedLabel = label;
    emit copiedLabelChanged();
}
