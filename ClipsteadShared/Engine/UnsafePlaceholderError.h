#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A command template puts a placeholder where the shell's quoting rules are not followed (inside backquotes,
// ${...} or a here-document, say), and the value there would need quoting: writing it in could change what
// the command does, so the command is not built.
class UnsafePlaceholderError : public ClipsteadError
{
public:
    explicit UnsafePlaceholderError(QString key);

    const QString &key() const { return m_key; }
    QString description() const override;

private:
    QString m_key;
};
