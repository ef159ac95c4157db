#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// Opens one of the application's windows by its identifier, for views that cannot see the windows: the
// application listens and opens the window, or brings it forward when it is open already.
class OpenWindowAction : public QObject
{
    Q_OBJECT

public:
    static inline const QString about = QStringLiteral("about");
    // Opened with the id of the task whose trim points are edited; one window per task.
    static inline const QString videoTrimmer = QStringLiteral("video-trimmer");

    static OpenWindowAction &shared();

    void open(const QString &identifier, const std::optional<QUuid> &value = std::nullopt);

signals:
    void requested(const QString &identifier, const std::optional<QUuid> &value);
};
