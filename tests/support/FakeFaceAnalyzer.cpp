#include "support/FakeFaceAnalyzer.h"

#include "support/FaceFixtures.h"

#include <QImage>
#include <QMutexLocker>

#include <utility>

FakeFaceAnalyzer::FakeFaceAnalyzer(FaceAt face)
    : m_face(std::move(face))
{
}

std::optional<FaceAnalysis> FakeFaceAnalyzer::analyze(const QString &imagePath) const
{
    {
        const QMutexLocker locker(&m_mutex);
        m_paths.append(imagePath);
    }
    const QImage image(imagePath);
    if (image.isNull())
        return std::nullopt;
    return FaceAnalysis{m_face ? m_face(FaceFixtures::rampTime(image)) : std::nullopt};
}

QStringList FakeFaceAnalyzer::analyzedPaths() const
{
    const QMutexLocker locker(&m_mutex);
    return m_paths;
}

FaceObservation FakeFaceAnalyzer::face(double aperture, std::optional<float> quality)
{
    const QList<QPointF> eye{QPointF(0.5, 0.6), QPointF(0.5, 0.6 + aperture)};
    return FaceObservation{QRectF(0, 0, 1, 1), FaceLandmarks{eye, eye}, quality, std::nullopt};
}
