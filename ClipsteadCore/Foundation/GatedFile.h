#pragma once

#include <QFuture>
#include <QIODevice>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// A user's file read as a device (by a media player, say) whose every open and read passes through the
// `FileReadGate` and is waited for with a bound.
//
// A reader of a file on a share that has stopped answering would otherwise wait inside the kernel for ever, and
// so would whoever waits for that reader: the desktop's media player stops by waiting for its reading thread, on
// the main thread. Here the system's read runs on a thread of its own that nothing ever waits for, while the
// reader waits only for as long as `cancel` and the bound allow; meanwhile the gate knows the file as being read,
// so nothing else opens it again. A read that has not answered within the bound fails, and so does every read
// after it: the file is not answering, which `failed` says once.
//
// Opened for reading only. One reader at a time, on any thread; `cancel` may come from any thread.
class GatedFile final : public QIODevice
{
    Q_OBJECT

public:
    // How long a read may go without an answer before the file counts as not answering.
    static constexpr std::chrono::milliseconds answerLimit{5000};

    explicit GatedFile(const QString &path, std::chrono::milliseconds answerLimit = GatedFile::answerLimit,
                       QObject *parent = nullptr);
    // Cancels what may still wait.
    ~GatedFile() override;

    // Opens the file as a read does: false, with the reason in errorString(), when it cannot be opened or does not
    // answer in time.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    // The file's length when it was opened.
    qint64 size() const override { return m_size; }

    // Every wait under way ends at once, and every later open or read fails at once, without a word: the reader
    // has gone. What the system still reads runs on by itself.
    void cancel();

signals:
    // The file did not answer in time or could not be read; from now on every read fails. Emitted once, on the
    // reading thread.
    void failed(const QString &description);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Descriptor;
    struct Waits;
    struct Opened;
    struct Chunk;

    // The answer to what `future` stands for; none once the device is cancelled, or when the answer does not come
    // within the bound, which fails the device.
    template<typename Answer>
    std::optional<Answer> answerOf(QFuture<Answer> future);
    // Reads fail from now on, for the reason `description` gives the reader and `failed`.
    void fail(const QString &description);

    const QString m_path;
    const std::chrono::milliseconds m_answerLimit;
    const std::shared_ptr<Waits> m_waits;
    std::shared_ptr<const Descriptor> m_file;
    qint64 m_size = 0;
};
