#include "ClipsteadShared/Views/Task/AIResultList.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"

namespace AIResultList {

bool isEmptyResult(const QString &trimmedText)
{
    return trimmedText.isEmpty() || trimmedText == QLatin1String("[]");
}

void logDecodingFailure(const QString &errorTitle, const QString &trimmedText, const JsonReader::Error &error)
{
    // Counted in user-perceived characters, so the quote never ends inside an emoji or an accented letter.
    const QString start = trimmedText.left(Text::graphemeOffset(trimmedText, 100));
    ConsoleLogger::shared().error(QStringLiteral("❌ ") + errorTitle + QStringLiteral(" (JSON: '") + start
                                  + QStringLiteral("...'): ") + error.description());
}

}
