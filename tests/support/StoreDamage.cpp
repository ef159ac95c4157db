#include "support/StoreDamage.h"

#include "ClipsteadCore/Storage/SqliteConnection.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

void StoreDamage::damage(const QString &path, const QString &name)
{
    SqliteConnection otherProgram(path);
    otherProgram.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    qint64 pageSize = 0;
    qint64 page = 0;
    {
        SqliteStatement size = otherProgram.prepare(QStringLiteral("PRAGMA page_size"));
        SqliteStatement root = otherProgram.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"));
        root.bind(1, name);
        QVERIFY(size.step() && root.step());
        pageSize = size.integer(0);
        page = root.integer(0);
    }
    QVERIFY(page > 1);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray noise(pageSize, Qt::Uninitialized);
    QRandomGenerator bytes(54);
    for (char &byte : noise)
        byte = char(bytes.bounded(256));
    QVERIFY(file.seek((page - 1) * pageSize));
    QCOMPARE(file.write(noise), pageSize);
    file.close();

    otherProgram.execute(QStringLiteral("PRAGMA user_version = 54"));
}
