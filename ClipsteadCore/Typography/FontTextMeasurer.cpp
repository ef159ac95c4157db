#include "ClipsteadCore/Typography/FontTextMeasurer.h"

#include "ClipsteadCore/Typography/TextMeasurementError.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

namespace {

// Qt keeps a registered file for the life of the process, so each file is registered once.
void registerFontFile(const QString &filePath)
{
    static QMutex mutex;
    static QSet<QString> registered;
    QMutexLocker locker(&mutex);
    if (filePath.isEmpty() || registered.contains(filePath))
        return;
    QFontDatabase::addApplicationFont(filePath);
    registered.insert(filePath);
}

bool isLineBreak(QChar character)
{
    const char16_t c = character.unicode();
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

}

FontTextMeasurer::FontTextMeasurer(const FontResolver::Face &face)
{
    // Without one, Qt's font database crashes the process instead of failing.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw TextMeasurementError();
    registerFontFile(face.filePath);
    if (!face.family.isEmpty()) {
        m_font.setFamily(face.family);
        m_font.setStyleName(face.styleName);
    }
    // Unhinted advances grow in proportion to the size, which keeps the size search free of grid-fitting
    // steps; without font merging a glyph the face lacks is measured as ffmpeg draws it, from this face.
    m_font.setHintingPreference(QFont::PreferNoHinting);
    m_font.setStyleStrategy(QFont::NoFontMerging);
}

QFont FontTextMeasurer::font(int pixelSize) const
{
    QFont font = m_font;
    font.setPixelSize(pixelSize);
    return font;
}

QSizeF FontTextMeasurer::measure(const QString &text, int pixelSize) const
{
    if (text.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(font(pixelSize));
    qreal width = 0;
    int lineCount = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        width = std::max(width, metrics.horizontalAdvance(text.mid(lineStart, i - lineStart)));
        ++lineCount;
        // CR LF ends one line, not two.
        if (i + 1 < text.size() && text.at(i) == u'\r' && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    return {width, metrics.lineSpacing() * lineCount};
}
