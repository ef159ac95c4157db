#include "ClipsteadCore/Foundation/Paths.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <QDir>

namespace Paths {

namespace {

// Runs of slashes become one and a trailing slash goes, but the root stays "/".
QString standardized(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (const QChar c : path) {
        if (c == u'/' && result.endsWith(u'/'))
            continue;
        result.append(c);
    }
    if (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

// Index of the dot that starts the extension of the last component, or -1.
qsizetype extensionDot(const QString &standardPath)
{
    const qsizetype componentStart = standardPath.lastIndexOf(u'/') + 1;
    const qsizetype dot = standardPath.lastIndexOf(u'.');
    if (dot <= componentStart || dot == standardPath.size() - 1)
        return -1;
    return dot;
}

}

QString lastPathComponent(const QString &path)
{
    const QString standard = standardized(path);
    if (standard == u"/")
        return standard;
    return standard.mid(standard.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QString &path)
{
    const QString standard = standardized(path);
    const qsizetype dot = extensionDot(standard);
    return dot < 0 ? QString() : standard.mid(dot + 1);
}

QString deletingPathExtension(const QString &path)
{
    const QString standard = standardized(path);
    const qsizetype dot = extensionDot(standard);
    return dot < 0 ? standard : standard.left(dot);
}

QString deletingLastPathComponent(const QString &path)
{
    const QString standard = standardized(path);
    const qsizetype slash = standard.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return standard.left(slash);
}

QString appendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return standardized(component);
    return standardized(path + u'/' + component);
}

std::optional<QString> absoluteFolder(const QString &text)
{
    const QString path = Text::trimmed(text);
    if (path.startsWith(u'/'))
        return path;
    if (path == u"~" || path.startsWith(u"~/"))
        return QDir::homePath() + path.sliced(1);
    return std::nullopt;
}

QString pathSafeName(QString name)
{
    for (QChar &c : name) {
        if (c == u'/' || c == u'"' || c == QChar(u'\0'))
            c = u'_';
    }
    if (name.startsWith(u'.') || name.startsWith(u'-'))
        name[0] = u'_';
    return name;
}

}
