#include "ClipsteadCore/Foundation/TextFile.h"

#include "ClipsteadCore/Foundation/FileReadError.h"

#include <QFile>
#include <QStringDecoder>

namespace TextFile {

QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    // Stateless, so a character cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileReadError(path, QStringLiteral("The file is not UTF-8 text."));
    return text;
}

}
