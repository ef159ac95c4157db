#include "ClipsteadCore/Foundation/Utf8StreamDecoder.h"

#include <QStringDecoder>

#include <utility>

namespace {

// Number of bytes of the sequence that `lead` starts; 0 for a byte that starts none.
qsizetype sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Where the complete part of `bytes` ends: before a lead byte near the end whose sequence has not all arrived.
qsizetype completeLength(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // A sequence is at most 4 bytes, so an unfinished one starts within the last 3.
    for (qsizetype start = size - 1; start >= 0 && start >= size - 3; --start) {
        const auto byte = static_cast<unsigned char>(bytes[start]);
        if (isContinuation(byte))
            continue;
        return size - start < sequenceLength(byte) ? start : size;
    }
    return size;
}

QString decodeWhole(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

}

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    m_pending.append(bytes);
    const qsizetype complete = completeLength(m_pending);
    const QString text = decodeWhole(QByteArrayView(m_pending).first(complete));
    m_pending.remove(0, complete);
    return text;
}

QString Utf8StreamDecoder::finish()
{
    return decodeWhole(std::exchange(m_pending, {}));
}
