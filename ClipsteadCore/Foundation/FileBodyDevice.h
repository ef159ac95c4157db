#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

// A request body made of fixed bytes, the whole content of a file, and fixed bytes again, read from the file
// in the pieces the sender asks for: a large video is never held in memory, let alone twice. It is a
// random-access device of known size, so the network stack streams it with a Content-Length instead of
// buffering it first, and it can be rewound to send the same body again.
class FileBodyDevice : public QIODevice
{
    Q_OBJECT

public:
    // `content` is a random-access device (a file), open for reading or openable; its size is taken when
    // this device is opened and must not change while it is sent.
    FileBodyDevice(QByteArray head, std::unique_ptr<QIODevice> content, QByteArray tail, QObject *parent = nullptr);
    ~FileBodyDevice() override;

    // Read-only; fails when the content cannot be opened for reading or is sequential.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maximum) override;
    qint64 writeData(const char *data, qint64 length) override;

private:
    QByteArray m_head;
    std::unique_ptr<QIODevice> m_content;
    QByteArray m_tail;
    qint64 m_contentSize = 0;
    qint64 m_offset = 0;
};
