#include "ClipsteadBasic/Windows/ContentViewState.h"

void ContentViewState::setSelectedPrimitiveID(const std::optional<QUuid> &id)
{
    if (m_selectedPrimitiveID == id)
        return;
    m_selectedPrimitiveID = id;
    emit selectedPrimitiveIDChanged();
}

void ContentViewState::setColumnVisibility(ColumnVisibility visibility)
{
    if (m_columnVisibility == visibility)
        return;
    m_columnVisibility = visibility;
    emit columnVisibilityChanged();
}
