#include "ClipsteadCore/Settings/ServiceAddress.h"

#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QHostAddress>

namespace ServiceAddress {

QUrl baseUrl(const QString &settingKey, const char *environmentVariable, const UserDefaults &defaults)
{
    const QString override = qEnvironmentVariable(environmentVariable);
    return parse(override.isEmpty() ? defaults.string(settingKey) : override);
}

namespace {

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}

QUrl parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host())))
        return url;
    return {};
}

QUrl endpoint(const QUrl &base, const QString &path)
{
    if (base.isEmpty())
        return {};
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

QUrl appendingPathSegment(const QUrl &url, const QString &segment)
{
    if (url.isEmpty())
        return {};
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    QUrl extended = url;
    // Tolerant mode keeps the escapes as they are; the default mode would escape their "%" once more.
    extended.setPath(path + QString::fromLatin1(QUrl::toPercentEncoding(segment)), QUrl::TolerantMode);
    return extended;
}

}
