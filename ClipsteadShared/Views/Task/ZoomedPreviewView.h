#pragma once

#include "ClipsteadShared/Views/Task/ThumbnailCandidate.h"

#include <QDialog>

// A sheet with one thumbnail candidate's frame at a large size, under its caption; Close or Escape dismisses
// it.
class ZoomedPreviewView : public QDialog
{
    Q_OBJECT

public:
    static inline const QString failedText = QStringLiteral("Failed to load image");

    explicit ZoomedPreviewView(const ThumbnailCandidate &candidate, QWidget *parent = nullptr);

    const ThumbnailCandidate &candidate() const { return m_candidate; }

private:
    const ThumbnailCandidate m_candidate;
};
