#pragma once

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QThreadPool;

// The one way a user's file is read in the background: one read of a file at a time, process-wide.
//
// A read of a file on a share that has stopped answering never returns, and while it waits the kernel holds a
// page of the file locked; a second open() of that file then waits for the lock inside the kernel, where no
// signal ends it, and the process can never end. So a read given here for a file whose earlier read has not
// returned is not started: it waits its turn and runs, on the pool its asker named, once the earlier one has
// returned. Reads of other files are not held. Every read given is run exactly once, and its result (or what it
// threw) reaches its asker through the future. Nothing here blocks: any thread, the main one included, may ask.
//
// A file is known by its cleaned absolute path, worked out without asking the file system (a look at a share that
// does not answer can stall too), so two links to one file count as two files.
class FileReadGate
{
public:
    // The gate's bookkeeping must outlive the reads given to it.
    FileReadGate() = default;
    FileReadGate(const FileReadGate &) = delete;
    FileReadGate &operator=(const FileReadGate &) = delete;

    // The process's gate, through which every background read of a user's file passes.
    static FileReadGate &shared();

    // Runs `read()`, which reads the file at `path` and may block for as long as the file takes, on `pool` once
    // no earlier read of that file through this gate is outstanding; its result arrives through the future.
    template<typename Read>
    QFuture<std::invoke_result_t<Read &>> read(const QString &path, QThreadPool &pool, Read read)
    {
        using Result = std::invoke_result_t<Read &>;
        static_assert(!std::is_void_v<Result>, "a read gives what it read");
        // What the read gave is handed over only once its turn is over, so that an asker who has it finds the
        // read no longer outstanding.
        struct Outcome
        {
            QPromise<Result> promise;
            std::optional<Result> value;
            std::exception_ptr failure;
        };
        const auto outcome = std::make_shared<Outcome>();
        outcome->promise.start();
        QFuture<Result> future = outcome->promise.future();
        enter(keyOf(path), pool,
              [outcome, read = std::move(read)]() mutable {
                  try {
                      outcome->value.emplace(read());
                  } catch (...) {
                      outcome->failure = std::current_exception();
                  }
              },
              [outcome] {
                  if (outcome->failure)
                      outcome->promise.setException(outcome->failure);
                  else
                      outcome->promise.addResult(std::move(*outcome->value));
                  outcome->promise.finish();
              });
        return future;
    }

    // Whether a read of the file at `path` has been given and has not returned: a later read of it would wait,
    // for ever should the file never answer. For an asker that has to answer the user now.
    bool isReading(const QString &path) const;

    // How this gate knows the file at `path`.
    static QString keyOf(const QString &path);

private:
    struct Turn
    {
        QThreadPool *pool;
        std::function<void()> read;
        std::function<void()> deliver;
    };

    void enter(const QString &key, QThreadPool &pool, std::function<void()> read, std::function<void()> deliver);
    void start(const QString &key, Turn turn);
    // The turn of the file `key` has ended: the next read waiting for it starts.
    void leave(const QString &key);

    mutable std::mutex m_mutex;
    // For each file being read, the reads waiting for it, in the order they were given.
    QHash<QString, std::deque<Turn>> m_waiting;
};
