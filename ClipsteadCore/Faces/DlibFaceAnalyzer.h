#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

#include <QString>

#include <memory>
#include <mutex>

// Faces found with dlib's HOG frontal-face detector and measured with its 68-point landmark model, in the face
// module (see FaceModule.h), which is opened at the first analysis; images read with Qt, measured with OpenCV.
//
// The most prominent face is the largest of the faces found with at least half the confidence of the surest
// one (a weak find is often a pattern, not a face). Eye outlines are the model's six points per eye; the
// eyes' openness is the smaller eye's aspect ratio, its two lid distances over twice its width.
// Capture quality has no trained model here; it is an approximate estimate, the product of three measures
// of the face region, each in (0, 1]:
//   - sharpness: r⁶ / (r⁶ + 1), r being the face's finest detail over the contrast of its own features, over
//     4.1. Both are measured on the span of its landmarks (brows to chin, ear to ear) reduced to 48×48 grey
//     levels: the finest detail is the variance of the Laplacian, the features' contrast the variance of the
//     face blurred by 2 pixels less the face blurred by 4, the band of its eyes, brows, nostrils and lips. That
//     size is smaller than any face the detector finds, so a blur of a given share of the face's width reads
//     alike at any size in pixels (a sharp face at 1080p and at 720p scores within 10%), and being a ratio
//     it reads alike in a bright and in a dim light. Sharp faces score above 0.95 and faces blurred by 3% of
//     their width (a Gaussian of that sigma) about 0.01 or less, however textured their skin; below that,
//     texture still counts: a blur of 1% gives from 0.15 on a smooth face to 0.99 on a wrinkled one, a blur
//     of 2% from 0.001 to 0.35.
//   - exposure: 1 while the face's mean grey level keeps 64 levels from black and from white, falling to
//     0 at either end.
//   - frontalness: the nose tip's horizontal distances to the two outer eye corners, the smaller over the
//     larger; 1 for a face looking straight on.
// The product is kept at 0.0001 or above, so a found face never reads as "no quality measured".
class DlibFaceAnalyzer : public FaceAnalyzer
{
public:
    // Where Debian's libdlib-data installs the landmark model.
    static const QString defaultModelPath;
    // Where the face module lies, relative to the folder of the running program: installed, and in the build
    // tree, which has the same layout.
    static const QString moduleRelativePath;

    // Nothing is opened or read until the first analysis. An empty `modulePath` is the module at
    // `moduleRelativePath` from the running program's folder.
    explicit DlibFaceAnalyzer(QString modelPath = defaultModelPath, QString modulePath = {});
    ~DlibFaceAnalyzer() override;

    static DlibFaceAnalyzer &shared();

    // Throws FileReadError when the face module cannot be opened or the landmark model cannot be read.
    std::optional<FaceAnalysis> analyze(const QString &imagePath) const override;

private:
    const FaceAnalyzer &engine() const;

    QString m_modelPath;
    QString m_modulePath;
    mutable std::once_flag m_engineMade;
    mutable std::unique_ptr<FaceAnalyzer> m_engine;
};
