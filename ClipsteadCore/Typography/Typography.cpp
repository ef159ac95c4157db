#include "ClipsteadCore/Typography/Typography.h"

#include "ClipsteadCore/Typography/FontResolver.h"
#include "ClipsteadCore/Typography/FontTextMeasurer.h"
#include "ClipsteadCore/Typography/TextMeasurer.h"
#include "ClipsteadCore/Foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace Typography {

namespace {

constexpr qint64 smallestSearchedSize = 30;
constexpr qint64 largestSearchedSize = 200;
constexpr qint64 smallestFontSize = 40;
constexpr qint64 largestFontSize = 180;
constexpr char16_t lineSeparator = u'\r';

// Words break at spaces of every kind and at tabs; a line break inside the title stays inside its word.
QStringList wordsOf(const QString &title)
{
    QStringList words;
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= title.size(); ++i) {
        if (i < title.size() && title.at(i) != u'\t' && title.at(i).category() != QChar::Separator_Space)
            continue;
        if (i > wordStart)
            words.append(title.mid(wordStart, i - wordStart));
        wordStart = i + 1;
    }
    return words;
}

struct Limits {
    double width;
    double height;
    double lineHeightMultiplier;
};

bool fits(const QStringList &lines, const TextMeasurer &measurer, qint64 size, const Limits &limits)
{
    double widest = 0;
    double lastLineHeight = 0;
    for (const QString &line : lines) {
        const QSizeF measured = measurer.measure(line, int(size));
        widest = std::max(widest, measured.width());
        lastLineHeight = measured.height();
    }
    const double height = double(lines.size() - 1) * (double(size) * limits.lineHeightMultiplier) + lastLineHeight;
    return widest <= limits.width && height <= limits.height;
}

// Bisection over whole sizes: at most 8 measurements for the 171 sizes, and the smallest size when none
// fits.
qint64 largestFittingSize(const QStringList &lines, const TextMeasurer &measurer, const Limits &limits)
{
    qint64 low = smallestSearchedSize;
    qint64 high = largestSearchedSize;
    qint64 result = smallestSearchedSize;
    while (low <= high) {
        const qint64 middle = (low + high) / 2;
        if (fits(lines, measurer, middle, limits)) {
            result = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return result;
}

}

LayoutResult layout(const QString &text, const QString &fontName, qint64 maxLines, double width, double height,
                    double lineHeightMultiplier, double margin)
{
    const FontTextMeasurer measurer(FontResolver::shared().face(fontName));
    return layout(text, measurer, maxLines, width, height, lineHeightMultiplier, margin);
}

LayoutResult layout(const QString &text, const TextMeasurer &measurer, qint64 maxLines, double width,
                    double height, double lineHeightMultiplier, double margin)
{
    const Limits limits{(1.0 - 2.0 * margin) * width, 0.9 * height, lineHeightMultiplier};
    QString title = text;
    title.replace(u'\'', u'\u2019');
    const QStringList words = wordsOf(Text::trimmed(title));

    QString kept;
    qint64 keptSize = 0;
    for (qint64 lineCount = 1; lineCount <= std::max<qint64>(maxLines, 1); ++lineCount) {
        const QString candidate = wrap(words, lineCount);
        // Once the words run out, more lines repeat the kept candidate, which can only tie with itself.
        if (lineCount > 1 && candidate == kept)
            continue;
        const qint64 size = largestFittingSize(candidate.split(lineSeparator), measurer, limits);
        if (lineCount == 1 || size > keptSize) {
            kept = candidate;
            keptSize = size;
        }
    }
    const qint64 fontSize = std::clamp(keptSize, smallestFontSize, largestFontSize);
    return {kept, fontSize, double(fontSize) * lineHeightMultiplier};
}

QString wrap(const QStringList &words, qint64 lineCount)
{
    if (words.isEmpty())
        return {};
    if (lineCount < 2)
        return words.join(u' ');

    qsizetype totalLength = words.size() - 1;
    for (const QString &word : words)
        totalLength += Text::graphemeCount(word);
    const double target = double(totalLength) / double(lineCount);

    QStringList lines;
    QStringList current;
    qsizetype currentLength = 0;
    for (const QString &word : words) {
        const qsizetype wordLength = Text::graphemeCount(word);
        const qsizetype lengthWithWord = currentLength + (current.isEmpty() ? 0 : 1) + wordLength;
        if (lines.size() < lineCount - 1 && !current.isEmpty()
            && std::abs(double(currentLength) - target) < std::abs(double(lengthWithWord) - target)) {
            lines.append(current.join(u' '));
            current = QStringList{word};
            currentLength = wordLength;
        } else {
            current.append(word);
            currentLength = lengthWithWord;
        }
    }
    lines.append(current.join(u' '));
    return lines.join(lineSeparator);
}

}
