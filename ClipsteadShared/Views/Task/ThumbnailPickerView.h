#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class FullHeightListView;
class QLabel;
class ThumbnailCandidateListModel;
class ZoomedPreviewView;

// The frames the AI thumbnail search recommends, in a grid under "AI TOP RECOMMENDATIONS", from which the
// user chooses the video's thumbnail: a click chooses a frame, a double click shows it large. When the
// frames come on screen and no current one is chosen, the best-scored is chosen by itself. A hint shows while
// there are none.
//
// The picker holds no choice of its own: its owner hands it the candidates text and the chosen path, and
// stores the path `pathChosen` reports.
class ThumbnailPickerView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString emptyText = QStringLiteral("Run the task to see AI recommendations.");

    explicit ThumbnailPickerView(QWidget *parent = nullptr);

    void setCandidatesJSON(const QString &text);
    void setSelectedPath(const QString &path);

    ThumbnailCandidateListModel *model() const { return m_model; }
    FullHeightListView *grid() const { return m_grid; }
    // The sheet showing a frame large, while it is open.
    ZoomedPreviewView *zoomedPreview() const;

signals:
    // The user, or the choice of the best frame, chose this frame's path.
    void pathChosen(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();
    void refresh();
    void autoSelectBest();
    void clicked(const QModelIndex &index);
    void doubleClicked(const QModelIndex &index);
    void zoom(int row);

    ThumbnailCandidateListModel *m_model;
    QLabel *m_heading;
    FullHeightListView *m_grid;
    QWidget *m_winner;
    QLabel *m_winnerIcon;
    QLabel *m_winnerText;
    QLabel *m_emptyText;
    // A click on a frame chooses it once it is clear that no double click follows.
    QTimer m_pendingClick;
    int m_clickedRow = -1;
    QPointer<ZoomedPreviewView> m_zoomed;
};
