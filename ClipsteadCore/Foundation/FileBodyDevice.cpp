#include "ClipsteadCore/Foundation/FileBodyDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

FileBodyDevice::FileBodyDevice(QByteArray head, std::unique_ptr<QIODevice> content, QByteArray tail,
                               QObject *parent)
    : QIODevice(parent)
    , m_head(std::move(head))
    , m_content(std::move(content))
    , m_tail(std::move(tail))
{
}

FileBodyDevice::~FileBodyDevice() = default;

bool FileBodyDevice::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly || !m_content)
        return false;
    if (!m_content->isOpen() && !m_content->open(ReadOnly))
        return false;
    if (!m_content->isReadable() || m_content->isSequential())
        return false;
    m_contentSize = m_content->size();
    m_offset = 0;
    // Unbuffered: the bytes go from the file to the sender without a second copy in this device.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void FileBodyDevice::close()
{
    QIODevice::close();
    m_content->close();
}

qint64 FileBodyDevice::size() const
{
    return m_head.size() + m_contentSize + m_tail.size();
}

bool FileBodyDevice::seek(qint64 position)
{
    if (position < 0 || position > size() || !QIODevice::seek(position))
        return false;
    m_offset = position;
    return true;
}

qint64 FileBodyDevice::readData(char *data, qint64 maximum)
{
    qint64 copied = 0;
    const auto copyFrom = [&](const QByteArray &bytes, qint64 start) {
        const qint64 count = std::min<qint64>(maximum - copied, bytes.size() - (m_offset - start));
        if (count <= 0)
            return;
        std::memcpy(data + copied, bytes.constData() + (m_offset - start), size_t(count));
        copied += count;
        m_offset += count;
    };

    const qint64 contentStart = m_head.size();
    const qint64 tailStart = contentStart + m_contentSize;
    if (m_offset < contentStart)
        copyFrom(m_head, 0);
    if (copied < maximum && m_offset >= contentStart && m_offset < tailStart) {
        const qint64 wanted = std::min(maximum - copied, tailStart - m_offset);
        const qint64 contentOffset = m_offset - contentStart;
        if (m_content->pos() != contentOffset && !m_content->seek(contentOffset))
            return copied > 0 ? copied : -1;
        const qint64 read = m_content->read(data + copied, wanted);
        // A file that shrank under the upload would no longer match the announced length.
        if (read <= 0)
            return copied > 0 ? copied : -1;
        copied += read;
        m_offset += read;
    }
    if (copied < maximum && m_offset >= tailStart)
        copyFrom(m_tail, tailStart);
    return copied;
}

qint64 FileBodyDevice::writeData(const char *, qint64)
{
    return -1;
}
