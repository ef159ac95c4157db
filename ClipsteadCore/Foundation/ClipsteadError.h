#pragma once

#include <QString>

#include <exception>

// The base of every error value the system throws: `description()` is the text the user and the log see.
class ClipsteadError : public std::exception
{
public:
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// An error of the HTTP clients: the domain that raised it, a numeric code and a message.
class DomainError : public ClipsteadError
{
public:
    DomainError(QString domain, int code, QString message);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    QString m_domain;
    int m_code;
    QString m_message;
};
