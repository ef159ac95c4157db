#include "ClipsteadCore/Foundation/Text.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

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

qsizetype graphemeOffset(const QString &text, qsizetype count)
{
    if (count <= 0)
        return 0;
    // A boundary inside a prefix is a boundary of the whole text as long as the character after it lies in
    // the prefix, so only boundaries before the prefix's end count; the prefix grows until enough are found.
    for (qsizetype length = std::min(text.size(), count + 16);; length = std::min(text.size(), length * 2)) {
        const bool whole = length == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
        qsizetype found = 0;
        for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary()) {
            if (position == length && !whole)
                break;
            if (++found == count)
                return position;
        }
        if (whole)
            return text.size();
    }
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
