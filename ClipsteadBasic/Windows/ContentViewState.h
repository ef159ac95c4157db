#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

// What one main window keeps of its own: the item chosen in its sidebar (never the application state's
// selection) and which of its columns show. The sidebar and the welcome view change it; the window follows.
class ContentViewState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> selectedPrimitiveID READ selectedPrimitiveID WRITE setSelectedPrimitiveID
                   NOTIFY selectedPrimitiveIDChanged)
    Q_PROPERTY(ColumnVisibility columnVisibility READ columnVisibility WRITE setColumnVisibility
                   NOTIFY columnVisibilityChanged)

public:
    // `automatic` lets the window decide, which here shows both columns; `detailOnly` hides the sidebar.
    enum class ColumnVisibility { automatic, all, detailOnly };
    Q_ENUM(ColumnVisibility)

    using QObject::QObject;

    std::optional<QUuid> selectedPrimitiveID() const { return m_selectedPrimitiveID; }
    void setSelectedPrimitiveID(const std::optional<QUuid> &id);

    ColumnVisibility columnVisibility() const { return m_columnVisibility; }
    void setColumnVisibility(ColumnVisibility visibility);

signals:
    void selectedPrimitiveIDChanged();
    void columnVisibilityChanged();

private:
    std::optional<QUuid> m_selectedPrimitiveID;
    ColumnVisibility m_columnVisibility = ColumnVisibility::automatic;
};
