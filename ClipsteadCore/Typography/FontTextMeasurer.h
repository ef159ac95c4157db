#pragma once

#include "ClipsteadCore/Typography/FontResolver.h"
#include "ClipsteadCore/Typography/TextMeasurer.h"

#include <QFont>

// Measures with Qt's font metrics in one installed face, registered from its file so that the face Qt
// measures with is the file ffmpeg draws with. Needs a QGuiApplication: made without one, it throws
// TextMeasurementError.
class FontTextMeasurer : public TextMeasurer
{
public:
    explicit FontTextMeasurer(const FontResolver::Face &face);

    QSizeF measure(const QString &text, int pixelSize) const override;

    // The face at `pixelSize`, as `measure` uses it.
    QFont font(int pixelSize) const;

private:
    QFont m_font;
};
