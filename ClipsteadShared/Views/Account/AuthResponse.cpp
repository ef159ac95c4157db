#include "ClipsteadShared/Views/Account/AuthResponse.h"

#include "ClipsteadCore/Foundation/JsonReader.h"

namespace {

std::optional<QString> optionalText(const JsonReader &value)
{
    return value.isPresent() ? std::optional(value.string()) : std::nullopt;
}

// A space of any width (the no-break space too) or a tab; line breaks are not.
bool isBlankOrTab(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

}

AuthResponse AuthResponse::fromJson(const QByteArray &body)
{
    const JsonReader reply = JsonReader::parse(body);
    return AuthResponse{
        .token = reply.member(QStringLiteral("token")).string(),
        .email = reply.member(QStringLiteral("email")).string(),
        .firstName = optionalText(reply.member(QStringLiteral("firstName"))),
        .lastName = optionalText(reply.member(QStringLiteral("lastName"))),
    };
}

QString AuthResponse::userName() const
{
    const QString joined = firstName.value_or(QString()) + u' ' + lastName.value_or(QString());
    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end && isBlankOrTab(joined[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(joined[end - 1]))
        --end;
    return joined.sliced(begin, end - begin);
}
