/*
 * Keeps byte secrets in the desktop Secret Service through libsecret's synchronous password calls,
 * one item per account name under the schema built in `itemSchema()`. `save` clears the account's
 * item and then stores the bytes in the default collection, `load` looks them up and copies them
 * out, and `remove` only clears. Every GError is freed and becomes `failure` or an empty result
 * rather than an exception.
 */
#include "ClipsteadCore/Storage/KeychainManager.h"

// GLib's headers use `signals` as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

constexpr auto accountAttribute = "account";

// One schema for every item of the application: the items are found by account alone, and never an item
// that another program filed under the same account name.
const SecretSchema *itemSchema()
{
    // Built once on first use; the value-initialised rest of `attributes` leaves null names after
    // the first entry, which end the attribute list.
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "app.clipstead.Clipstead";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

void clear(const QByteArray &account)
{
    GError *error = nullptr;
    // The trailing nullptr ends the attribute pairs; a failed clear is dropped, so `remove` and
    // `save` go on regardless.
    secret_password_clear_sync(itemSchema(), nullptr, &error, accountAttribute, account.constData(), nullptr);
    if (error)
        g_error_free(error);
}

}

KeychainManager &KeychainManager::shared()
{
    static KeychainManager manager;
    return manager;
}

qint32 KeychainManager::save(const QString &key, const QByteArray &data)
{
    const QByteArray account = key.toUtf8();
    // The old item is cleared before the store is tried, so a store that then fails leaves nothing
    // under the account.
    clear(account);

    const QByteArray label = QStringLiteral("Clipstead: %1").arg(key).toUtf8();
    SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    GError *error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(itemSchema(), SECRET_COLLECTION_DEFAULT,
                                                              label.constData(), value, nullptr, &error,
                                                              accountAttribute, account.constData(), nullptr);
    // Released right after the store call, whether it succeeded or not.
    secret_value_unref(value);
    if (error)
        g_error_free(error);
    // Only the returned flag decides the result; the error is freed unread.
    return stored ? success : failure;
}

std::optional<QByteArray> KeychainManager::load(const QString &key)
{
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    SecretValue *value =
        secret_password_lookup_binary_sync(itemSchema(), nullptr, &error, accountAttribute, account.constData(), nullptr);
    // An error wins over any value returned with it, which is released before reporting none.
    if (error) {
        g_error_free(error);
        if (value)
            secret_value_unref(value);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Copied into the byte array before the value is released, since `bytes` points into the
    // value.
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    return data;
}

void KeychainManager::remove(const QString &key)
{
    clear(key.toUtf8());
}
