#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <optional>

// What the preview of a text file in a task's form shows (a transcript, as a rule): the file's text, read
// and decoded off the main thread, a spinner while that runs, or a hint when there is nothing to show.
class TextFilePreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    enum class Display { Spinner, Text, Placeholder };

    static constexpr QLatin1StringView placeholderText{"No transcript available yet. Run the task to generate it."};
    // The most of a file that is read and shown: a window stays responsive with a text this long, and a
    // path set to a huge file cannot exhaust the memory.
    static constexpr qint64 maxPreviewBytes = 4'000'000;

    explicit TextFilePreviewModel(QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }
    // A changed path loads at once.
    void setFilePath(const QString &filePath);

    QString content() const { return m_content; }
    bool isLoading() const { return m_isLoading; }
    Display display() const;

    // Starts reading the file again (the view calls it when it comes on screen). An empty path, or one
    // where nothing exists, shows the hint at once. Otherwise the spinner shows until the read ends: a
    // readable UTF-8 file replaces the content, anything else (a folder, a device, invalid UTF-8) keeps
    // what was shown. Only the latest load's result is taken.
    void loadContent();

    // The text of the regular file at `path` as UTF-8, at most maxPreviewBytes of it, followed by a note
    // when the file is longer; absent when it is not a regular file, cannot be read or is not UTF-8.
    // Blocks; any thread.
    static std::optional<QString> readText(const QString &path);

signals:
    void filePathChanged();
    void contentChanged();
    void isLoadingChanged();

private:
    void setContent(const QString &content);
    void setIsLoading(bool isLoading);

    QString m_filePath;
    QString m_content;
    bool m_isLoading = false;
    // Counts loads, so a read that ends after a later load started is dropped.
    quint64 m_loadGeneration = 0;
};
