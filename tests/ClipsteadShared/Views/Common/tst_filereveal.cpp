// Revealing a file: the desktop's file manager over the session bus selects it; without one, its folder is
// opened with xdg-open. The test brings its own bus and its own xdg-open.

#include "ClipsteadShared/Views/Common/FileReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString fileManagerService = u"org.freedesktop.FileManager1"_s;

// A file manager that remembers what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shownItems;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shownItems += uris;
    }
};

}

class TestFileReveal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void theFileManagerSelectsTheFile();
    void withoutAFileManagerTheFolderOpens();

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QString m_fileToShow;
    QString m_xdgOpenLog;
};

void TestFileReveal::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // A bus of this test's own, which can start no services: nothing but the fake below answers for a file
    // manager.
    const QString config = m_folder.filePath(u"bus.conf"_s);
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    configFile.close();
    m_bus.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY(m_bus.canReadLine());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // An xdg-open that writes down what it was given.
    const QString tools = m_folder.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(tools));
    m_xdgOpenLog = m_folder.filePath(u"xdg-open.log"_s);
    QFile xdgOpen(tools + u"/xdg-open"_s);
    QVERIFY(xdgOpen.open(QIODevice::WriteOnly));
    xdgOpen.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.log.tmp\" && mv \"$0.log.tmp\" \"" + m_xdgOpenLog.toUtf8()
                  + "\"\n");
    xdgOpen.close();
    QVERIFY(xdgOpen.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", tools.toUtf8() + ':' + qgetenv("PATH"));

    QVERIFY(QDir().mkpath(m_folder.filePath(u"my clips"_s)));
    m_fileToShow = m_folder.filePath(u"my clips/take #1.mp4"_s);
    QFile file(m_fileToShow);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestFileReveal::cleanupTestCase()
{
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestFileReveal::theFileManagerSelectsTheFile()
{
    QDBusConnection serving = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"file manager"_s);
    FakeFileManager manager;
    QVERIFY(serving.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    QVERIFY(serving.registerService(fileManagerService));

    FileReveal::reveal(m_fileToShow);

    QTRY_COMPARE(manager.shownItems, QStringList{QUrl::fromLocalFile(m_fileToShow).toString()});
    QVERIFY(!QFile::exists(m_xdgOpenLog));
    serving.unregisterService(fileManagerService);
    QDBusConnection::disconnectFromBus(u"file manager"_s);
}

void TestFileReveal::withoutAFileManagerTheFolderOpens()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(fileManagerService));

    FileReveal::reveal(m_fileToShow);

    QTRY_VERIFY(QFile::exists(m_xdgOpenLog));
    QFile log(m_xdgOpenLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QUrl::fromLocalFile(m_folder.filePath(u"my clips"_s)).toString() + u'\n');
}

QTEST_GUILESS_MAIN(TestFileReveal)
#include "tst_filereveal.moc"
