#include "support/AppStateFixture.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Storage/KeychainManager.h"

#include <QFile>

#include <algorithm>

namespace {

// "HH:mm:ss.zzz " in front of every line.
constexpr qsizetype timeStampLength = 13;

// A machine id file in `folder`, so the account sync has a computer to name.
QString machineIdFile(const QString &folder)
{
    const QString path = folder + QStringLiteral("/machine-id");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("0123456789abcdef0123456789abcdef\n") < 0)
        qFatal("AppStateFixture: cannot write %s", qPrintable(path));
    return path;
}

}

AppStateFixture::AppStateFixture(const QUrl &backendBaseUrl, AppState::TaskRun runTask)
    : m_logger([this](const QByteArray &line) {
        m_logged.append(QString::fromUtf8(line).mid(timeStampLength).chopped(1));
    })
    , m_defaults(m_folder.filePath(QStringLiteral("settings.ini")), KeychainManager::shared(), m_logger)
    , m_database(m_folder.filePath(QStringLiteral("data")), m_logger)
    , m_persistence(m_database, PropertyStore(m_folder.filePath(QStringLiteral("properties"))))
    , m_backend(backendBaseUrl)
    , m_cloudSync(m_backend.syncVerifyUrl().toString(), {machineIdFile(m_folder.path())}, HttpClient::shared(),
                  m_logger)
    , m_appState(std::make_unique<AppState>(AppState::Services{
          .logger = m_logger,
          .defaults = m_defaults,
          .keychain = KeychainManager::shared(),
          .persistence = m_persistence,
          .backend = m_backend,
          .gemini = m_gemini,
          .cloudSync = m_cloudSync,
          .queue = BatchQueueManager::shared(),
          .runTask = std::move(runTask),
      }))
{
    if (!m_folder.isValid())
        qFatal("AppStateFixture: no temporary folder");
}

QStringList AppStateFixture::stateLines() const
{
    // The store's own lines: where it is, and the version a loaded tree records.
    static const QStringList storeMarks = {QStringLiteral("🗄️"), QStringLiteral("✨ First run detected"),
                                           QStringLiteral("✅ Version match"), QStringLiteral("🚀 Update detected")};
    QStringList lines = m_logged;
    lines.removeIf([](const QString &line) {
        return std::any_of(storeMarks.cbegin(), storeMarks.cend(), [&line](const QString &mark) { return line.contains(mark); });
    });
    return lines;
}
