#pragma once

#include <QString>
#include <QStringList>

class TextMeasurer;

// The layout of a video banner's headline: where the title breaks into lines and the largest whole font
// size at which those lines fill the box.
namespace Typography {

struct LayoutResult {
    QString wrappedText; // the lines, joined by carriage returns (U+000D)
    qint64 fontSize = 0; // 40 to 180
    double lineHeight = 0; // fontSize times the line-height multiplier

    friend bool operator==(const LayoutResult &, const LayoutResult &) = default;
};

// Tries 1 to `maxLines` lines (at least one) and keeps the line count that allows the largest size, the
// fewer lines on a tie. Lines may use (1 - 2 * margin) of `width`, and all of them together 0.9 of `height`;
// lines after the first start `lineHeightMultiplier` times the size below the one before. Apostrophes
// become right single quotation marks. An unknown font name measures with the system face. Throws
// TextMeasurementError in a process without a QGuiApplication.
LayoutResult layout(const QString &text, const QString &fontName, qint64 maxLines, double width, double height,
                    double lineHeightMultiplier, double margin);

// The same with the measurer standing in for the font.
LayoutResult layout(const QString &text, const TextMeasurer &measurer, qint64 maxLines, double width,
                    double height, double lineHeightMultiplier, double margin);

// Breaks the words into at most `lineCount` lines of about equal length in characters, joined by carriage
// returns. A line ends only between words, so a long word may stretch its line.
QString wrap(const QStringList &words, qint64 lineCount);

}
