#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <exception>
#include <optional>

class ConsoleLogger;

// Judges video frames by the most prominent face in them: how far its eyes are open and how well it is
// captured, for choosing thumbnails, and where its eyes are, for a portrait crop that keeps them in view.
class VisionFrameFilter
{
public:
    // The score of one frame file.
    struct FrameScore
    {
        QString path;
        // The frame's time in the video, as given.
        QString timestamp;
        // The smaller eye's opening, in units of the face's height; 0 without a face or its landmarks.
        double eyeAperture = 0;
        // 0 without a face or a measure of its quality.
        double captureQuality = 0;
        bool isAcceptable = false;
    };

    // A frame file and its time in the video.
    struct Frame
    {
        QString path;
        QString timestamp;
    };

    // The crop used when no face places it: the middle 9:16 of the full height.
    static const QString fallbackCropFilter;

private:
    // What the analyzer made of one file, or how it failed.
    struct Analysis
    {
        std::optional<FaceAnalysis> result;
        std::exception_ptr failure;
    };

public:
    // Frame files analysed ahead of their scoring, on the analysis threads, while later files are still
    // being made. When it goes, it drops the analyses that have not begun and waits for the others.
    class Lookahead
    {
    public:
        // The files of a `speculative` lookahead may never be scored, so they wait for the threads until no
        // other file does.
        explicit Lookahead(const VisionFrameFilter &filter, bool speculative = false);
        ~Lookahead();
        Lookahead(const Lookahead &) = delete;
        Lookahead &operator=(const Lookahead &) = delete;

        // Starts analysing the file unless that has begun already.
        void analyze(const QString &path);

        // Whether the file's analysis has begun.
        bool hasStarted(const QString &path) const { return m_started.contains(path); }

        // The files' scores are wanted after all: those started from now on wait for no other file.
        void setWanted() { m_speculative = false; }

    private:
        friend class VisionFrameFilter;
        const VisionFrameFilter &m_filter;
        bool m_speculative;
        QHash<QString, QFuture<Analysis>> m_started;
    };

    VisionFrameFilter(const FaceAnalyzer &analyzer, ConsoleLogger &logger);

    // The frame's score, or nothing when the file cannot be read as an image.
    std::optional<FrameScore> scoreFrame(const QString &path, const QString &timestamp) const;

    // Every frame's score in input order, frames that cannot be read left out. The frames are analysed in
    // parallel on threads of their own, those `lookahead` started already taken from it; the result is the
    // one a pass over them in order gives. Throws what the analyzer throws when it cannot work at all.
    QCoro::Task<QList<FrameScore>> scoreFrames(QList<Frame> frames, Lookahead *lookahead = nullptr) const;

    // The ffmpeg crop filter of a 9:16 window, `zoom` times closer than the full height of a `width` ×
    // `height` source, that holds the eyes of the face in the reference frame, with a fifth of the window
    // above them. The fallback filter when the frame cannot be read, shows no face, or the zoom cannot size a
    // window (zero, negative, not finite, or so small the window overflows). Throws what the analyzer throws
    // when it cannot work at all.
    QString autocropFilter(const QString &referenceFramePath, qint64 width, qint64 height, double zoom) const;

    // The vertical spread of an eye's outline: its highest point's y less its lowest; 0 for fewer than two
    // points.
    static double eyeAperture(const QList<QPointF> &eyeRegion);

    // Whether a frame whose face has this aperture and quality (0 when unmeasured) passes: the eyes open
    // wider than 0.01 of the face's height, and a quality either unmeasured or above 0.05. A face whose eyes
    // are measured as closed (openness under 0.2) never passes.
    static bool isAcceptable(double eyeAperture, float captureQuality, std::optional<double> eyeOpenness);

private:
    struct Measured;
    QFuture<Analysis> startAnalysis(const QString &path, bool speculative = false) const;
    Analysis analysisOf(const QString &path) const;
    Measured measure(const Analysis &analysis, const QString &path, const QString &timestamp) const;
    void report(const Measured &measured) const;

    const FaceAnalyzer &m_analyzer;
    ConsoleLogger &m_logger;
};
