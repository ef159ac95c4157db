#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small secrets of the application (the back end's token, the video-platform tokens, service keys), one
// Secret Service item per account name. There is deliberately no fallback store: without a running Secret
// Service nothing is kept, and the user signs in again. Stateless; callable from any thread.
class KeychainManager
{
public:
    static constexpr qint32 success = 0;
    static constexpr qint32 failure = -1;

    static KeychainManager &shared();

    // Replaces whatever is stored under `key` by `data`; `success`, or `failure` when nothing was stored.
    qint32 save(const QString &key, const QByteArray &data);
    // The bytes stored under `key`; none when there is no such item or the store cannot be reached.
    std::optional<QByteArray> load(const QString &key);
    // Removes the item of `key`; a missing item or an unreachable store is no error.
    void remove(const QString &key);
};
