#include "ClipsteadCore/Model/Project.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <algorithm>

namespace {

const QString youtubeUrlKey = QStringLiteral("cs_youtube_url");
const QString podcastRssUrlKey = QStringLiteral("cs_podcast_rss_url");
const QString spotifyPlaylistUrlKey = QStringLiteral("cs_spotify_playlist_url");
const QString hasLocalSourceKey = QStringLiteral("cs_has_local_source");
const QString localFolderPathKey = QStringLiteral("cs_local_folder_path");
const QString playlistKey = QStringLiteral("cs_playlist");

}

Project::Project(const QString &name, const QUuid &id)
    : Primitive(name, id)
{
}

void Project::setJobs(const QList<std::shared_ptr<Job>> &jobs)
{
    m_jobs = jobs;
    markMovedFrom(m_jobs, 0);
    emit jobsChanged();
}

void Project::appendJob(const std::shared_ptr<Job> &job)
{
    m_jobs.append(job);
    markMovedFrom(m_jobs, m_jobs.size() - 1);
    emit jobsChanged();
}

void Project::insertJob(qsizetype index, const std::shared_ptr<Job> &job)
{
    const qsizetype at = std::clamp<qsizetype>(index, 0, m_jobs.size());
    m_jobs.insert(at, job);
    markMovedFrom(m_jobs, at);
    emit jobsChanged();
}

void Project::removeJob(const QUuid &jobId)
{
    const auto hasTheId = [&jobId](const std::shared_ptr<Job> &job) { return job->id() == jobId; };
    const qsizetype first = std::find_if(m_jobs.cbegin(), m_jobs.cend(), hasTheId) - m_jobs.cbegin();
    m_jobs.removeIf(hasTheId);
    markMovedFrom(m_jobs, first);
    emit jobsChanged();
}

void Project::assignUrl(std::optional<QUrl> &field, const std::optional<QUrl> &url, const QString &key,
                        void (Project::*changed)())
{
    const std::optional<QUrl> valid = url && url->isValid() ? url : std::nullopt;
    const bool differs = valid != field;
    field = valid;
    if (differs)
        emit(this->*changed)();
    setProperty(valid, key);
}

void Project::setYoutubeURL(const std::optional<QUrl> &url)
{
    assignUrl(m_youtubeURL, url, youtubeUrlKey, &Project::youtubeURLChanged);
}

void Project::setPodcastRSSURL(const std::optional<QUrl> &url)
{
    assignUrl(m_podcastRSSURL, url, podcastRssUrlKey, &Project::podcastRSSURLChanged);
}

void Project::setSpotifyPlaylistURL(const std::optional<QUrl> &url)
{
    assignUrl(m_spotifyPlaylistURL, url, spotifyPlaylistUrlKey, &Project::spotifyPlaylistURLChanged);
}

void Project::setHasLocalSource(bool hasLocalSource)
{
    const bool differs = hasLocalSource != m_hasLocalSource;
    m_hasLocalSource = hasLocalSource;
    if (differs)
        emit hasLocalSourceChanged();
    setProperty(hasLocalSource, hasLocalSourceKey);
}

void Project::setLocalFolderPath(const std::optional<QString> &path)
{
    const bool differs = path != m_localFolderPath;
    m_localFolderPath = path;
    if (differs)
        emit localFolderPathChanged();
    setProperty(path, localFolderPathKey);
}

void Project::setPlaylistEntries(const QList<VideoEntry> &entries)
{
    // VideoEntry compares by id only, so this is the same-ids-in-the-same-order test.
    const bool differs = entries != m_playlistEntries;
    m_playlistEntries = entries;
    if (differs)
        emit playlistEntriesChanged();
    setProperty(entries, playlistKey);
}

std::optional<QList<AnyHierarchyItem>> Project::children() const
{
    QList<AnyHierarchyItem> children;
    children.reserve(m_jobs.size());
    for (const auto &job : m_jobs)
        children.append(AnyHierarchyItem(job));
    return children;
}

void Project::loadUrl(const QString &key, void (Project::*setter)(const std::optional<QUrl> &))
{
    const auto text = property<QString>(key);
    if (!text)
        return;
    (this->*setter)(Text::isValidUrl(*text) ? std::optional<QUrl>(QUrl(*text, QUrl::TolerantMode)) : std::nullopt);
}

void Project::loadFromProperties()
{
    loadUrl(youtubeUrlKey, &Project::setYoutubeURL);
    loadUrl(podcastRssUrlKey, &Project::setPodcastRSSURL);
    loadUrl(spotifyPlaylistUrlKey, &Project::setSpotifyPlaylistURL);
    setHasLocalSource(property<bool>(hasLocalSourceKey).value_or(false));
    setLocalFolderPath(property<QString>(localFolderPathKey));
    setPlaylistEntries(property<QList<VideoEntry>>(playlistKey).value_or(QList<VideoEntry>()));
}
