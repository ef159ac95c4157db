#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// The landmarks of one face that the frame rules read: each eye's outline, in units of the face's bounding
// box (x and y from 0 to 1 across it, y growing upward). An eye that was not found has no points.
struct FaceLandmarks
{
    QList<QPointF> leftEye;
    QList<QPointF> rightEye;
};

// The most prominent face of an image.
struct FaceObservation
{
    // In units of the image (0 to 1 across it), origin at the bottom left, y growing upward.
    QRectF boundingBox;
    std::optional<FaceLandmarks> landmarks;
    // How well the face is captured, in (0, 1]; absent when the analyzer has no measure of it.
    std::optional<float> captureQuality;
    // The smaller of the two eyes' height-to-width ratios; absent when the analyzer has no measure of it.
    // An outline's vertical spread never quite vanishes on a closed eye, its proportions do.
    std::optional<double> eyeOpenness;
};

// What an analyzer saw in an image that it could read: its most prominent face, or none.
struct FaceAnalysis
{
    std::optional<FaceObservation> face;
};

// Finds the most prominent face of an image file. The frame rules run on this interface, so they can be
// shown with a fake.
class FaceAnalyzer
{
public:
    virtual ~FaceAnalyzer() = default;

    // Absent when the file cannot be read as an image. Safe to call from several threads at once. May throw
    // a ClipsteadError when the analyzer itself cannot work (its model is missing), which no image changes.
    virtual std::optional<FaceAnalysis> analyze(const QString &imagePath) const = 0;
};
