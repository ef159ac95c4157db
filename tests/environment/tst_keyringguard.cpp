#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// A listening socket at `path`, as a session bus has.
class BusSocket
{
public:
    explicit BusSocket(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_socket, 1) == 0;
    }
    ~BusSocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    BusSocket(const BusSocket &) = delete;
    BusSocket &operator=(const BusSocket &) = delete;

    bool isListening() const { return m_listening; }

private:
    int m_socket = -1;
    bool m_listening = false;
};

const QByteArray token = "4f0c2a9e6b1d83577e2c9a0f5d6b3e184a7c2e9f0b5d6a3c8e1f4b7a2d5c8e0f";

}

class KeyringGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void startsOnlyBesideItsOwnToken_data();
    void startsOnlyBesideItsOwnToken();
};

void KeyringGuardTest::startsOnlyBesideItsOwnToken_data()
{
    QTest::addColumn<QString>("tokenFile"); // "file", "link" to a file, or "none"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("marker"); // "<bus>" stands for the bus's own address
    QTest::addColumn<bool>("starts");

    QTest::newRow("the token the marker holds") << "file" << token << token << true;
    QTest::newRow("another token") << "file" << token << QByteArray(token).replace('4', '5') << false;
    QTest::newRow("an empty file, the marker naming the bus") << "file" << QByteArray() << QByteArray("<bus>") << false;
    QTest::newRow("an empty file, an empty marker") << "file" << QByteArray() << QByteArray() << false;
    QTest::newRow("the marker a part of the token") << "file" << token << token.left(32) << false;
    QTest::newRow("the token and a line break") << "file" << token + '\n' << token << false;
    QTest::newRow("no token file") << "none" << QByteArray() << token << false;
    QTest::newRow("a link to the token") << "link" << token << token << false;
}

// The test program starts itself again, over a bus and a token file of the test's, and only lists its test
// functions: the guard acts before main, so the listing shows that it let the program through.
void KeyringGuardTest::startsOnlyBesideItsOwnToken()
{
    QFETCH(QString, tokenFile);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, marker);
    QFETCH(bool, starts);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const BusSocket bus(folder.filePath(QStringLiteral("bus")));
    QVERIFY(bus.isListening());
    const QString address = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("bus"));
    const QString tokenPath = folder.filePath(QStringLiteral("private-keyring"));
    if (tokenFile != QLatin1String("none")) {
        const QString written = tokenFile == QLatin1String("link") ? folder.filePath(QStringLiteral("elsewhere")) : tokenPath;
        QFile file(written);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        if (tokenFile == QLatin1String("link"))
            QVERIFY(QFile::link(written, tokenPath));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("CLIPSTEAD_PRIVATE_KEYRING"),
                       marker == "<bus>" ? address : QString::fromLatin1(marker));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    if (starts) {
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.contains("startsOnlyBesideItsOwnToken"), output.constData());
    } else {
        QCOMPARE(child.exitCode(), EXIT_FAILURE);
        QVERIFY2(errors.contains("runs only inside the private keyring of scripts/with-keyring"), errors.constData());
        QVERIFY(!output.contains("startsOnlyBesideItsOwnToken"));
    }
}

QTEST_GUILESS_MAIN(KeyringGuardTest)
#include "tst_keyringguard.moc"
