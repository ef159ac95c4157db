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

QStringList ffmpegParsedFilters(const QByteArray &debugLog)
{
    static const QRegularExpression parsed(QStringLiteral(R"(\[Parsed_(\w+)_(\d+) @ )"));
    QStringList filters;
    for (const QRegularExpressionMatch &match : parsed.globalMatch(QString::fromUtf8(debugLog))) {
        const qsizetype index = match.captured(2).toLongLong();
        if (index >= filters.size())
            filters.resize(index + 1);
        filters[index] = match.captured(1);
    }
    return filters;
}
