#pragma once

#include <QSizeF>
#include <QString>

// Measures text set in one font, so the banner layout can be driven by real font metrics in the
// application and by exact, predictable ones in tests.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;

    // The size of `text` set at `pixelSize` with nothing but the font: the advance width of its widest line
    // and the line spacing times its number of lines. An empty text measures 0 by 0.
    virtual QSizeF measure(const QString &text, int pixelSize) const = 0;
};
