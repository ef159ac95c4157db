#include "support/FakeFaceAnalyzer.h"

#include "support/FaceFixtures.h"

#include <QImage>

#include <utility>

FakeFaceAnalyzer::FakeFaceAnalyzer(FaceAt face)
    : m_face(std::move(face))
{
}

std::optional<FaceAnalysis> FakeFaceAnalyzer::analyze(const QString &imagePath) const
{
    const QImage image(imagePath);
    if (image.isNull())
        return std::nullopt;
    return FaceAnalysis{m_face(FaceFixtures::rampTime(image))};
}

FaceObservation FakeFaceAnalyzer::face(double aperture, std::optional<float> quality)
{
    const QList<QPointF> eye{QPointF(0.5, 0.6), QPointF(0.5, 0.6 + aperture)};
    return FaceObservation{QRectF(0, 0, 1, 1), FaceLandmarks{eye, eye}, quality, std::nullopt};
}
