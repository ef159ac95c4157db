#pragma once

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Primitive.h"
#include "ClipsteadCore/Model/VideoEntry.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

// A project: its jobs and where its media come from. The source fields are mirrored into the property
// bag under "cs_" keys, so the pipeline can read them as properties: every assignment rewrites the key,
// while observers hear only of a real change.
class Project final : public Primitive
{
    Q_OBJECT
    Q_PROPERTY(QList<std::shared_ptr<Job>> jobs READ jobs WRITE setJobs NOTIFY jobsChanged)
    Q_PROPERTY(std::optional<QUrl> youtubeURL READ youtubeURL WRITE setYoutubeURL NOTIFY youtubeURLChanged)
    Q_PROPERTY(std::optional<QUrl> podcastRSSURL READ podcastRSSURL WRITE setPodcastRSSURL NOTIFY podcastRSSURLChanged)
    Q_PROPERTY(std::optional<QUrl> spotifyPlaylistURL READ spotifyPlaylistURL WRITE setSpotifyPlaylistURL
                   NOTIFY spotifyPlaylistURLChanged)
    Q_PROPERTY(bool hasLocalSource READ hasLocalSource WRITE setHasLocalSource NOTIFY hasLocalSourceChanged)
    Q_PROPERTY(std::optional<QString> localFolderPath READ localFolderPath WRITE setLocalFolderPath
                   NOTIFY localFolderPathChanged)
    Q_PROPERTY(QList<VideoEntry> playlistEntries READ playlistEntries WRITE setPlaylistEntries
                   NOTIFY playlistEntriesChanged)

public:
    Project(const QString &name, const QUuid &id);

    // Every change of the job list notifies, even one that leaves it as it was.
    const QList<std::shared_ptr<Job>> &jobs() const { return m_jobs; }
    void setJobs(const QList<std::shared_ptr<Job>> &jobs);
    void appendJob(const std::shared_ptr<Job> &job);
    // `index` is clamped to the list.
    void insertJob(qsizetype index, const std::shared_ptr<Job> &job);
    // Removes every job with this id.
    void removeJob(const QUuid &jobId);

    // An invalid QUrl counts as no URL.
    std::optional<QUrl> youtubeURL() const { return m_youtubeURL; }
    void setYoutubeURL(const std::optional<QUrl> &url);
    std::optional<QUrl> podcastRSSURL() const { return m_podcastRSSURL; }
    void setPodcastRSSURL(const std::optional<QUrl> &url);
    std::optional<QUrl> spotifyPlaylistURL() const { return m_spotifyPlaylistURL; }
    void setSpotifyPlaylistURL(const std::optional<QUrl> &url);

    bool hasLocalSource() const { return m_hasLocalSource; }
    void setHasLocalSource(bool hasLocalSource);
    std::optional<QString> localFolderPath() const { return m_localFolderPath; }
    void setLocalFolderPath(const std::optional<QString> &path);

    // Two playlists count as the same when they hold the same entry ids in the same order; assigning one
    // over the other still stores (and mirrors) the new entries, but notifies nobody.
    QList<VideoEntry> playlistEntries() const { return m_playlistEntries; }
    void setPlaylistEntries(const QList<VideoEntry> &entries);

    std::optional<QList<AnyHierarchyItem>> children() const override;

    // Restores the source fields from their "cs_" keys; afterwards the bag holds every mirror key that
    // cannot be absent, and no URL key whose text is not a URL.
    void loadFromProperties() override;

signals:
    void jobsChanged();
    void youtubeURLChanged();
    void podcastRSSURLChanged();
    void spotifyPlaylistURLChanged();
    void hasLocalSourceChanged();
    void localFolderPathChanged();
    void playlistEntriesChanged();

private:
    void assignUrl(std::optional<QUrl> &field, const std::optional<QUrl> &url, const QString &key,
                   void (Project::*changed)());
    void loadUrl(const QString &key, void (Project::*setter)(const std::optional<QUrl> &));

    QList<std::shared_ptr<Job>> m_jobs;
    std::optional<QUrl> m_youtubeURL;
    std::optional<QUrl> m_podcastRSSURL;
    std::optional<QUrl> m_spotifyPlaylistURL;
    bool m_hasLocalSource = false;
    std::optional<QString> m_localFolderPath;
    QList<VideoEntry> m_playlistEntries;
};
