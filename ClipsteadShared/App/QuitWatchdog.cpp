#include "ClipsteadShared/App/QuitWatchdog.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// What the watching thread is told through its pipe, one byte each.
constexpr char armCommand = 'a';
constexpr char disarmCommand = 'd';
constexpr char stopCommand = 's';

}

QuitWatchdog::QuitWatchdog(std::chrono::milliseconds bound, QObject *parent)
    : QObject(parent)
    , m_bound(bound)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "clipstead: cannot watch the quit (%s); a quit held up may never end.\n",
                     std::strerror(errno));
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    // A signal handler writes here too, and must never wait.
    ::fcntl(m_writeEnd, F_SETFL, O_NONBLOCK);
    m_thread = std::thread(&QuitWatchdog::watch, this);
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(this);
    // The event loop has ended: the quit goes on, whatever a nested loop of it runs meanwhile.
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitBegun = true;
        arm();
    });
}

QuitWatchdog::~QuitWatchdog()
{
    if (m_readEnd < 0)
        return;
    const char command = stopCommand;
    while (::write(m_writeEnd, &command, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    ::close(m_writeEnd);
    ::close(m_readEnd);
}

void QuitWatchdog::arm() noexcept
{
    if (m_writeEnd < 0)
        return;
    const char command = armCommand;
    // The pipe is full only while the watching thread is far behind, and then a count is under way.
    [[maybe_unused]] const ssize_t written = ::write(m_writeEnd, &command, 1);
}

void QuitWatchdog::disarm()
{
    const char command = disarmCommand;
    [[maybe_unused]] const ssize_t written = ::write(m_writeEnd, &command, 1);
}

QString QuitWatchdog::endingLine(std::chrono::milliseconds bound)
{
    return QStringLiteral("❌ Quit not finished within %1 seconds: Clipstead ended without finishing its quit and "
                          "its save")
        .arg(std::chrono::duration<double>(bound).count());
}

bool QuitWatchdog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_quitBegun) {
        arm();
        // A window may yet refuse to close, and the application then runs on: so must the count not. Once the
        // quit is under way, this comes too late to stop it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_quitBegun)
                    disarm();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void QuitWatchdog::watch()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
        }
        pollfd told = {m_readEnd, POLLIN, 0};
        const int ready = ::poll(&told, 1, timeout);
        if (deadline && Clock::now() >= *deadline)
            endProcess();
        if (ready <= 0)
            continue;
        char commands[64];
        const ssize_t count = ::read(m_readEnd, commands, sizeof commands);
        for (ssize_t index = 0; index < count; ++index) {
            switch (commands[index]) {
            case armCommand:
                if (!deadline)
                    deadline = Clock::now() + m_bound;
                break;
            case disarmCommand:
                deadline.reset();
                break;
            case stopCommand:
                return;
            }
        }
    }
}

void QuitWatchdog::endProcess()
{
    // Written straight to the file: the logger, standard output's buffer and their locks may be the main thread's
    // now, held for ever.
    const QByteArray line = (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" [")
                             + LogLevels::text(LogLevel::Error) + QStringLiteral("] ") + endingLine(m_bound) + u'\n')
                                .toUtf8();
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t count = ::write(STDOUT_FILENO, line.constData() + written, size_t(line.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    // Nothing of the process runs on: no destructor, no handler, no flush of what the main thread holds. What the
    // tasks still run is the keeper's to end.
    ::_exit(EXIT_FAILURE);
}
