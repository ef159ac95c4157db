#include "ClipsteadShared/App/TerminationSignals.h"

#include "ClipsteadShared/App/QuitWatchdog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes, and what it arms; set before the handler is installed and cleared after it is removed.
volatile sig_atomic_t writeEnd = -1;
std::atomic<QuitWatchdog *> armedWatchdog = nullptr;
static_assert(std::atomic<QuitWatchdog *>::is_always_lock_free, "a signal handler reads it");

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (QuitWatchdog *const watchdog = armedWatchdog.load())
        watchdog->arm();
    const unsigned char number = static_cast<unsigned char>(signal);
    // The pipe never blocks: when it is full, a quit is on its way already.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = savedErrno;
}

void handleWith(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
}

}

TerminationSignals::TerminationSignals(QuitWatchdog *watchdog, QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "clipstead: cannot watch for termination signals (%s); they will end the application "
                             "without ending its children.\n",
                     std::strerror(errno));
        return;
    }
    m_readEnd = ends[0];
    writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::received);
    // Marked only once the quit has begun, however it was asked for: a quit that a window refuses is no quit, and
    // the next signal must ask again. From then on a signal must not cut the wait for the children short.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_isQuitting = true; });
    armedWatchdog = watchdog;
    handleWith(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (m_readEnd < 0)
        return;
    handleWith(SIG_DFL);
    armedWatchdog = nullptr;
    const int closing = writeEnd;
    writeEnd = -1;
    ::close(closing);
    ::close(m_readEnd);
}

void TerminationSignals::received()
{
    unsigned char numbers[64];
    while (::read(m_readEnd, numbers, sizeof numbers) > 0) {
    }
    if (!m_isQuitting)
        QCoreApplication::quit();
}
