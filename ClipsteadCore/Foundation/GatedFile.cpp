#include "ClipsteadCore/Foundation/GatedFile.h"

#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QFile>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Where the system's opens and reads of these files run: a read of a file that stopped answering holds its thread
// for as long as the kernel holds the read, and the process must still end without waiting for it, so the pool is
// never destroyed.
QThreadPool &readingPool()
{
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        // A thread for each file read at once, and one for each file that stopped answering.
        created->setMaxThreadCount(64);
        return created;
    }();
    return *pool;
}

}

// The open file, closed once the device and every read that may still use it are done with it.
struct GatedFile::Descriptor
{
    explicit Descriptor(int number)
        : number(number)
    {
    }
    ~Descriptor() { ::close(number); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    const int number;
};

// What a waiting reader and the answers on their way share; the answers may come once the device has gone.
struct GatedFile::Waits
{
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    bool failed = false;

    // Whether nobody waits for what is read any more.
    bool areOver()
    {
        const std::lock_guard lock(mutex);
        return cancelled || failed;
    }
};

struct GatedFile::Opened
{
    std::shared_ptr<const Descriptor> file;
    qint64 size = 0;
    int error = 0;
};

struct GatedFile::Chunk
{
    QByteArray bytes;
    int error = 0;
};

GatedFile::GatedFile(const QString &path, std::chrono::milliseconds answerLimit, QObject *parent)
    : QIODevice(parent)
    , m_path(path)
    , m_answerLimit(answerLimit)
    , m_waits(std::make_shared<Waits>())
{
}

GatedFile::~GatedFile()
{
    cancel();
}

bool GatedFile::open(OpenMode mode)
{
    if (isOpen() || (mode & WriteOnly) || !(mode & ReadOnly)) {
        setErrorString(QStringLiteral("“%1” can only be opened once, for reading.").arg(m_path));
        return false;
    }
    const auto openFile = [path = QFile::encodeName(m_path), waits = m_waits]() -> Opened {
        if (waits->areOver())
            return {nullptr, 0, ECANCELED};
        int number = -1;
        do {
            number = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        } while (number < 0 && errno == EINTR);
        if (number < 0)
            return {nullptr, 0, errno};
        auto file = std::make_shared<const Descriptor>(number);
        struct stat status = {};
        if (::fstat(number, &status) != 0)
            return {nullptr, 0, errno};
        return {std::move(file), qint64(status.st_size), 0};
    };
    const std::optional<Opened> opened = answerOf(FileReadGate::shared().read(m_path, readingPool(), openFile));
    if (!opened)
        return false;
    if (opened->error != 0) {
        setErrorString(QStringLiteral("“%1” cannot be opened: %2").arg(m_path, qt_error_string(opened->error)));
        return false;
    }
    m_file = opened->file;
    m_size = opened->size;
    // Each read is the reader's own, waited for on its own: a buffer would only read ahead of what was asked.
    return QIODevice::open(mode | Unbuffered);
}

void GatedFile::close()
{
    QIODevice::close();
    m_file.reset();
    m_size = 0;
}

void GatedFile::cancel()
{
    {
        const std::lock_guard lock(m_waits->mutex);
        m_waits->cancelled = true;
    }
    m_waits->changed.notify_all();
}

qint64 GatedFile::readData(char *data, qint64 maxSize)
{
    const qint64 offset = pos();
    const qint64 length = std::min(maxSize, m_size - offset);
    if (length <= 0)
        return 0;
    if (m_waits->areOver())
        return -1;
    // Read into a buffer of the read's own: once the reader has stopped waiting, `data` is no longer its to fill.
    const auto readChunk = [file = m_file, offset, length, waits = m_waits]() -> Chunk {
        if (waits->areOver())
            return {{}, ECANCELED};
        QByteArray bytes(length, Qt::Uninitialized);
        ssize_t count = -1;
        do {
            count = ::pread(file->number, bytes.data(), size_t(length), offset);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            return {{}, errno};
        bytes.truncate(count);
        return {std::move(bytes), 0};
    };
    const std::optional<Chunk> chunk = answerOf(FileReadGate::shared().read(m_path, readingPool(), readChunk));
    if (!chunk)
        return -1;
    if (chunk->error != 0) {
        fail(QStringLiteral("“%1” cannot be read: %2").arg(m_path, qt_error_string(chunk->error)));
        return -1;
    }
    // Nothing where the file had bytes when it was opened: a reader told that the file ends here would ask again
    // and again for what lies beyond.
    if (chunk->bytes.isEmpty()) {
        fail(QStringLiteral("“%1” cannot be read: it has become shorter since it was opened.").arg(m_path));
        return -1;
    }
    std::memcpy(data, chunk->bytes.constData(), size_t(chunk->bytes.size()));
    return chunk->bytes.size();
}

qint64 GatedFile::writeData(const char *, qint64)
{
    return -1;
}

template<typename Answer>
std::optional<Answer> GatedFile::answerOf(QFuture<Answer> future)
{
    const auto answer = std::make_shared<std::optional<Answer>>();
    // Told on the thread that read, once the gate has ended the read's turn.
    future.then(QtFuture::Launch::Sync, [waits = m_waits, answer](const Answer &given) {
        {
            const std::lock_guard lock(waits->mutex);
            *answer = given;
        }
        waits->changed.notify_all();
    });
    std::unique_lock lock(m_waits->mutex);
    const bool answered = m_waits->changed.wait_for(
        lock, m_answerLimit, [this, &answer] { return answer->has_value() || m_waits->cancelled; });
    if (m_waits->cancelled) {
        setErrorString(QStringLiteral("Reading “%1” was cancelled.").arg(m_path));
        return std::nullopt;
    }
    if (answered)
        return std::move(*answer);
    lock.unlock();
    fail(QStringLiteral("“%1” is not answering: a read of it has not returned in %2 seconds.")
             .arg(m_path)
             .arg(std::chrono::duration<double>(m_answerLimit).count()));
    return std::nullopt;
}

void GatedFile::fail(const QString &description)
{
    setErrorString(description);
    {
        const std::lock_guard lock(m_waits->mutex);
        if (std::exchange(m_waits->failed, true))
            return;
    }
    emit failed(description);
}
