#include "support/AppStateFixture.h"

#include "ClipsteadCore/Storage/KeychainManager.h"

namespace {

// "HH:mm:ss.zzz " in front of every line.
constexpr qsizetype timeStampLength = 13;

}

AppStateFixture::AppStateFixture(const QUrl &backendBaseUrl)
    : m_logger([this](const QByteArray &line) {
        m_logged.append(QString::fromUtf8(line).mid(timeStampLength).chopped(1));
    })
    , m_defaults(m_folder.filePath(QStringLiteral("settings.ini")), KeychainManager::shared(), m_logger)
    , m_database(m_folder.filePath(QStringLiteral("data")), m_logger)
    , m_persistence(m_database, PropertyStore(m_folder.filePath(QStringLiteral("properties"))))
    , m_backend(backendBaseUrl)
    , m_appState(std::make_unique<AppState>(AppState::Services{
          .logger = m_logger,
          .defaults = m_defaults,
          .keychain = KeychainManager::shared(),
          .persistence = m_persistence,
          .backend = m_backend,
          .gemini = m_gemini,
      }))
{
    if (!m_folder.isValid())
        qFatal("AppStateFixture: no temporary folder");
}
