#include "ClipsteadCore/Foundation/CancellationToken.h"

void CancellationToken::cancel()
{
    if (!m_cancelled.exchange(true))
        emit cancelled();
}
