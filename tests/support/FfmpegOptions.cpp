#include "support/FfmpegOptions.h"

#include <QRegularExpression>

QHash<QString, QStringList> ffmpegOptionsSet(const QByteArray &debugLog)
{
    static const QRegularExpression setting(QStringLiteral(R"(\] Setting '(\w+)' to value '(.*)'$)"));
    QHash<QString, QStringList> options;
    for (const QString &line : QString::fromUtf8(debugLog).split(u'\n')) {
        const QRegularExpressionMatch match = setting.match(line);
        if (match.hasMatch())
            options[match.captured(1)].append(match.captured(2));
    }
    return options;
}
