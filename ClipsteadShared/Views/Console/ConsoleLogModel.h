#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

class ConsoleLogger;

// The log's text as a list of lines, one row each, for a view that shows the log. The rows follow the log on
// the next turn of the event loop, so a burst of lines is one change. The log only ever appends lines at its
// end and cuts its start, so a change becomes the removal of the rows that were cut (the first remaining row
// may lose its start) and the insertion of the new ones: a view keeps its selection and position, and the
// cost of a change is that of the change, not of the whole log.
class ConsoleLogModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ConsoleLogModel(ConsoleLogger &logger, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The rows' texts joined with line breaks.
    QString text(const QModelIndexList &rows) const;

private:
    void followLater();
    void follow();
    void removeFromStart(qsizetype characters);
    void append(const QString &text);

    ConsoleLogger &m_logger;
    // The log's text the rows show, ending with a line break unless empty.
    QString m_text;
    QStringList m_lines;
    bool m_isFollowPending = false;
};
