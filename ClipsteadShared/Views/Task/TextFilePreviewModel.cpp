#include "ClipsteadShared/Views/Task/TextFilePreviewModel.h"

#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStringDecoder>
#include <QThreadPool>

TextFilePreviewModel::TextFilePreviewModel(QObject *parent)
    : QObject(parent)
{
}

void TextFilePreviewModel::setFilePath(const QString &filePath)
{
    if (filePath == m_filePath)
        return;
    m_filePath = filePath;
    emit filePathChanged();
    loadContent();
}

TextFilePreviewModel::Display TextFilePreviewModel::display() const
{
    if (m_isLoading)
        return Display::Spinner;
    return m_content.isEmpty() ? Display::Placeholder : Display::Text;
}

void TextFilePreviewModel::loadContent()
{
    const quint64 generation = ++m_loadGeneration;
    if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath)) {
        // A read still running belongs to an earlier path and will be dropped, so it cannot end the spinner.
        setIsLoading(false);
        setContent(QString());
        return;
    }
    setIsLoading(true);
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_loadGeneration)
            return;
        if (const std::optional<QString> text = watcher->result())
            setContent(*text);
        setIsLoading(false);
    });
    // Behind a read of the same file that has not returned, this one waits its turn, and the spinner with it.
    watcher->setFuture(FileReadGate::shared().read(m_filePath, *QThreadPool::globalInstance(),
                                                   [path = m_filePath] { return readText(path); }));
}

std::optional<QString> TextFilePreviewModel::readText(const QString &path)
{
    // Only a regular file has an end: a FIFO would block the read and a device could be endless.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    const QByteArray bytes = file.read(maxPreviewBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const bool isCut = bytes.size() < fileSize;
    // Decoded in one piece, an incomplete character at the end is an error; a cut file may end inside
    // one, so its decoder keeps that tail to itself instead.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           isCut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (isCut) {
        text += QStringLiteral("\n\n… The preview ends here: it shows the first %1 of this %2 file.")
                    .arg(ByteCountFormat::fileSize(quint64(bytes.size())),
                         ByteCountFormat::fileSize(quint64(fileSize)));
    }
    return text;
}

void TextFilePreviewModel::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    emit contentChanged();
}

void TextFilePreviewModel::setIsLoading(bool isLoading)
{
    if (isLoading == m_isLoading)
        return;
    m_isLoading = isLoading;
    emit isLoadingChanged();
}
