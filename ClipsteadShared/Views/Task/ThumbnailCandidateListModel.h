#pragma once

#include "ClipsteadShared/Views/Task/ThumbnailCandidate.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>

#include <optional>

// The frames the AI thumbnail search offers, one row each in the AI's order, with the picture of each frame
// and whether it is the chosen one. A candidates text that cannot be read shows no rows and is logged.
class ThumbnailCandidateListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        TimestampRole,
        // The frame's picture; a null image when its file is gone or cannot be read.
        ImageRole,
        IsSelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    // The caption "score - emotion" is the display text.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<ThumbnailCandidate> &candidates() const { return m_candidates; }

    // The candidates text as the task holds it; a changed text is read, and its pictures with it. True
    // when the text changed.
    bool setCandidatesJSON(const QString &text);
    // Reads every picture from its file again, so a frame changed on disk shows as it is now.
    void reloadImages();

    const QString &selectedPath() const { return m_selectedPath; }
    void setSelectedPath(const QString &path);

    // The path to choose now that the candidates are on screen: the best-scored one, unless the chosen path
    // names one of them already.
    std::optional<QString> bestChoice() const;

private:
    std::optional<QString> m_candidatesJSON;
    QList<ThumbnailCandidate> m_candidates;
    QList<QImage> m_images;
    QString m_selectedPath;
};
