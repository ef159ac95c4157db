#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Decodes UTF-8 that arrives in pieces cut anywhere, such as reads from a pipe.
//
// A character split between two pieces is held back and completed by the next one; bytes that are not
// UTF-8 become U+FFFD, so no piece is ever lost. The result of decoding a byte stream in pieces equals that
// of decoding it whole. (QStringDecoder's own state cannot be used for this: in Qt 6.4 it drops the byte
// that follows a truncated sequence when that byte arrives in the next piece.)
class Utf8StreamDecoder
{
public:
    // The text of `bytes`, less an incomplete character at its end, which waits for the next piece.
    QString decode(QByteArrayView bytes);

    // The end of the stream: a character left incomplete becomes U+FFFD.
    QString finish();

private:
    QByteArray m_pending;
};
