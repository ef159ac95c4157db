#include "ClipsteadCore/Model/VideoEntryDecodingError.h"

#include <utility>

VideoEntryDecodingError::VideoEntryDecodingError(QString key, QString message)
    : m_key(std::move(key))
    , m_message(std::move(message))
{
}
