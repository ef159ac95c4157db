#include "ClipsteadShared/Engine/UnsafePlaceholderError.h"

#include <utility>

UnsafePlaceholderError::UnsafePlaceholderError(QString key, ShellQuoting::Context place)
    : m_key(std::move(key))
    , m_place(place)
{
}

QString UnsafePlaceholderError::description() const
{
    const QString refusal =
        QStringLiteral("The value of {{%1}} cannot be written safely where the command template puts it").arg(m_key);
    if (m_place == ShellQuoting::Context::syntax) {
        return refusal
            + QStringLiteral(": right after a \"$\", inside arithmetic or inside a ${…} (but for the text after its "
                             ":- or :+), bash reads any text as a name or an expression. Put the placeholder "
                             "between double quotes, with a dollar sign before it written \\$.");
    }
    return refusal + QStringLiteral(". Put the placeholder between double quotes.");
}
