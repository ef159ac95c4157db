#include "ClipsteadShared/Views/Console/ConsoleLogModel.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <algorithm>

namespace {

// The lines of a text whose every line ends with a line break; a last line without one is a line too.
QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

}

ConsoleLogModel::ConsoleLogModel(ConsoleLogger &logger, QObject *parent)
    : QAbstractListModel(parent)
    , m_logger(logger)
    , m_text(logger.logMessages())
    , m_lines(linesOf(m_text))
{
    connect(&logger, &ConsoleLogger::logMessagesChanged, this, &ConsoleLogModel::followLater);
}

void ConsoleLogModel::followLater()
{
    // A burst of lines (a child's output, a long run) becomes one change of the rows.
    if (m_isFollowPending)
        return;
    m_isFollowPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isFollowPending = false;
            follow();
        },
        Qt::QueuedConnection);
}

int ConsoleLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ConsoleLogModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_lines[index.row()];
}

QString ConsoleLogModel::text(const QModelIndexList &rows) const
{
    QList<int> numbers;
    for (const QModelIndex &row : rows) {
        if (checkIndex(row, CheckIndexOption::IndexIsValid))
            numbers.append(row.row());
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList texts;
    for (const int number : std::as_const(numbers))
        texts.append(m_lines[number]);
    return texts.join(u'\n');
}

void ConsoleLogModel::follow()
{
    const QString text = m_logger.logMessages();
    if (!m_text.isEmpty() && !m_text.endsWith(u'\n')) {
        beginResetModel();
        m_text = text;
        m_lines = linesOf(text);
        endResetModel();
        return;
    }
    // The new text is an end of the old one followed by new lines. Of the ways to read it so, the one that
    // keeps the most of the old text is taken; where the new lines begin, one of the old ones ended.
    const QStringView newText(text);
    const QStringView oldText(m_text);
    qsizetype kept = std::min(newText.size(), oldText.size());
    while (kept > 0
           && ((kept < newText.size() && newText[kept - 1] != u'\n') || newText.left(kept) != oldText.right(kept)))
        --kept;
    removeFromStart(m_text.size() - kept);
    m_text = text;
    append(text.mid(kept));
}

void ConsoleLogModel::removeFromStart(qsizetype characters)
{
    qsizetype wholeLines = 0;
    qsizetype wholeLength = 0;
    while (wholeLines < m_lines.size() && wholeLength + m_lines[wholeLines].size() + 1 <= characters) {
        wholeLength += m_lines[wholeLines].size() + 1;
        ++wholeLines;
    }
    if (wholeLines > 0) {
        beginRemoveRows({}, 0, int(wholeLines) - 1);
        m_lines.remove(0, wholeLines);
        endRemoveRows();
    }
    if (const qsizetype cut = characters - wholeLength; cut > 0 && !m_lines.isEmpty()) {
        m_lines.first().remove(0, cut);
        emit dataChanged(index(0), index(0));
    }
}

void ConsoleLogModel::append(const QString &text)
{
    const QStringList lines = linesOf(text);
    if (lines.isEmpty())
        return;
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size() + lines.size()) - 1);
    m_lines.append(lines);
    endInsertRows();
}
