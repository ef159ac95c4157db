#include "ClipsteadShared/Views/Task/ThumbnailCandidateListModel.h"

#include <QImageReader>

namespace {

// Frames are shown at most this large (the grid's frame at twice the density, for sharp high-density
// screens), so four full-size frames cost little memory.
constexpr QSize largestShownFrame(280, 160);

QImage picture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.width() > largestShownFrame.width() && size.height() > largestShownFrame.height())
        reader.setScaledSize(size.scaled(largestShownFrame, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

}

int ThumbnailCandidateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant ThumbnailCandidateListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ThumbnailCandidate &candidate = m_candidates.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return candidate.caption();
    case PathRole:
        return candidate.path;
    case TimestampRole:
        return candidate.timestamp;
    case ImageRole:
        return m_images.value(index.row());
    case IsSelectedRole:
        return candidate.path == m_selectedPath;
    default:
        return {};
    }
}

bool ThumbnailCandidateListModel::setCandidatesJSON(const QString &text)
{
    if (m_candidatesJSON == text)
        return false;
    beginResetModel();
    m_candidatesJSON = text;
    m_candidates = ThumbnailCandidate::candidates(text);
    m_images.clear();
    for (const ThumbnailCandidate &candidate : std::as_const(m_candidates))
        m_images.append(picture(candidate.path));
    endResetModel();
    return true;
}

void ThumbnailCandidateListModel::reloadImages()
{
    for (qsizetype row = 0; row < m_candidates.size(); ++row)
        m_images[row] = picture(m_candidates.at(row).path);
    if (!m_candidates.isEmpty())
        emit dataChanged(index(0), index(int(m_candidates.size()) - 1), {ImageRole});
}

void ThumbnailCandidateListModel::setSelectedPath(const QString &path)
{
    if (path == m_selectedPath)
        return;
    m_selectedPath = path;
    if (!m_candidates.isEmpty())
        emit dataChanged(index(0), index(int(m_candidates.size()) - 1), {IsSelectedRole});
}

std::optional<QString> ThumbnailCandidateListModel::bestChoice() const
{
    return ThumbnailCandidate::autoSelectBest(m_selectedPath, m_candidates);
}
