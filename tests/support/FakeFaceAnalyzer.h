#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

#include <QMutex>
#include <QStringList>

#include <functional>

// An analyzer that reads no faces but is told what to see: for every readable image it calls `face` with
// the image's ramp time (FaceFixtures::rampTime) and reports what it returns. Records the files it was given.
class FakeFaceAnalyzer : public FaceAnalyzer
{
public:
    using FaceAt = std::function<std::optional<FaceObservation>(double rampTime)>;

    explicit FakeFaceAnalyzer(FaceAt face = {});

    std::optional<FaceAnalysis> analyze(const QString &imagePath) const override;

    QStringList analyzedPaths() const;

    // A face filling the image whose eyes are open by `aperture` (each eye two points that far apart, at
    // the height (0.5, 0.6) of the box), with that quality and no openness measure.
    static FaceObservation face(double aperture, std::optional<float> quality);

private:
    FaceAt m_face;
    mutable QMutex m_mutex;
    mutable QStringList m_paths;
};
