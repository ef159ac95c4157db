#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The back end's answer to a successful sign-in: the AI proxy token and the account's e-mail and names.
struct AuthResponse
{
    QString token;
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    // Reads the answer strictly: "token" and "email" must be texts, each name a text or absent (null counts
    // as absent), other members are ignored. Throws JsonReader::Error otherwise.
    static AuthResponse fromJson(const QByteArray &body);

    // The first and the last name joined by a blank, without blanks or tabs at either end; empty without
    // names. Line breaks stay: they are the back end's own text.
    QString userName() const;
};
