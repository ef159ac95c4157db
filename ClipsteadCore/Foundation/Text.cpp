#include "ClipsteadCore/Foundation/Text.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace Text {

bool isWhiteSpace(QChar character)
{
    const char16_t c = character.unicode();
    if ((c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680)
        return true;
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin)))
        ++begin;
    while (end > begin && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString lastGraphemes(const QString &text, qsizetype count)
{
    // Every grapheme holds at least one UTF-16 unit, so a text no longer than `count` units is kept whole
    // without walking its boundaries.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous <= 0)
            return text;
        position = previous;
    }
    return text.mid(position);
}

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString prettyPrintedJSON(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (document.isNull())
        return QStringLiteral("Error parsing JSON: ") + error.errorString();
    // QJsonObject keeps its keys sorted, so the indented form is already in key order.
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

bool isValidUrl(const QString &text)
{
    return !text.isEmpty() && QUrl(text, QUrl::TolerantMode).isValid();
}

}
