#pragma once

#include "ClipsteadCore/Engine/ShellQuoting.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A command template puts a placeholder where no value can be written safely: where bash reads any text as
// a name or an expression (right after a "$", inside arithmetic), or where the shell's quoting rules are not
// followed (inside backquotes or a here-document, say) and the value there would need quoting. Writing it
// in could change what the command does, so the command is not built.
class UnsafePlaceholderError : public ClipsteadError
{
public:
    // `place` is where the template puts the placeholder.
    UnsafePlaceholderError(QString key, ShellQuoting::Context place);

    const QString &key() const { return m_key; }
    QString description() const override;

private:
    QString m_key;
    ShellQuoting::Context m_place;
};
