#include "ClipsteadShared/App/InvalidTimeCodeError.h"

#include <QRegularExpression>

#include <utility>

InvalidTimeCodeError::InvalidTimeCodeError(QString field, QString text)
    : m_field(std::move(field))
    , m_text(std::move(text))
{
}

bool InvalidTimeCodeError::isTimeCode(const QString &text)
{
    static const QRegularExpression timeCode(QStringLiteral("\\A[0-9]{2,}:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\\z"));
    return timeCode.match(text).hasMatch();
}

QString InvalidTimeCodeError::description() const
{
    return QStringLiteral("The clip's %1 \"%2\" is not a time code of the form HH:MM:SS.mmm.").arg(m_field, m_text);
}
