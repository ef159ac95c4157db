#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

#include <functional>

// An analyzer that reads no faces but is told what to see: for every readable image it calls `face` with
// the image's ramp time (FaceFixtures::rampTime) and reports what it returns.
class FakeFaceAnalyzer : public FaceAnalyzer
{
public:
    using FaceAt = std::function<std::optional<FaceObservation>(double rampTime)>;

    explicit FakeFaceAnalyzer(FaceAt face);

    std::optional<FaceAnalysis> analyze(const QString &imagePath) const override;

    // A face filling the image whose eyes are open by `aperture` (each eye a point at (0.5, 0.6) of the box
    // and one that far above it), with that quality and no openness measure.
    static FaceObservation face(double aperture, std::optional<float> quality);

private:
    FaceAt m_face;
};
