/*
 * Opens the face module lazily and hands each analysis to the analyzer it builds. engine()
 * resolves the module's factory and builds that analyzer once, guarded by a once flag, and
 * analyze() only delegates to it. shared() gives one process-wide instance with the default model
 * and module paths.
 */
#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"

#include "ClipsteadCore/Faces/FaceModule.h"
#include "ClipsteadCore/Foundation/FileReadError.h"

#include <QCoreApplication>
#include <QLibrary>

#include <utility>

const QString DlibFaceAnalyzer::defaultModelPath =
    QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");

const QString DlibFaceAnalyzer::moduleRelativePath = QStringLiteral(CLIPSTEAD_FACE_MODULE_RELATIVE_PATH);

DlibFaceAnalyzer::DlibFaceAnalyzer(QString modelPath, QString modulePath)
    : m_modelPath(std::move(modelPath))
    , m_modulePath(std::move(modulePath))
{
}

DlibFaceAnalyzer::~DlibFaceAnalyzer() = default;

DlibFaceAnalyzer &DlibFaceAnalyzer::shared()
{
    // Built on the first call with default arguments, so nothing is opened until the first
    // analysis.
    static DlibFaceAnalyzer analyzer;
    return analyzer;
}

const FaceAnalyzer &DlibFaceAnalyzer::engine() const
{
    // A failed opening leaves the flag unset, so a later analysis tries again.
    std::call_once(m_engineMade, [this] {
        const QString path = m_modulePath.isEmpty()
                                 ? QCoreApplication::applicationDirPath() + u'/' + moduleRelativePath
                                 : m_modulePath;
        // The module stays loaded for the life of the process: QLibrary does not unload on destruction.
        QLibrary module(path);
        const auto make = reinterpret_cast<FaceModule::MakeAnalyzer>(module.resolve(FaceModule::makeAnalyzerSymbol));
        if (!make)
            throw FileReadError(path, module.errorString());
        // m_engine owns the analyzer the factory returns.
        m_engine.reset(make(m_modelPath));
    });
    // Reached only after a successful opening, since a throw inside call_once propagates to the
    // caller.
    return *m_engine;
}

std::optional<FaceAnalysis> DlibFaceAnalyzer::analyze(const QString &imagePath) const
{
    return engine().analyze(imagePath);
}
