#include "ClipsteadCore/Typography/FontResolver.h"

#include <QMutexLocker>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <memory>
#include <vector>

namespace {

struct PatternDeleter {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet *set) const { FcObjectSetDestroy(set); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

const FcChar8 *fcText(const QByteArray &utf8)
{
    return reinterpret_cast<const FcChar8 *>(utf8.constData());
}

QString stringValue(const FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

// The first family and style are the names Qt registers a face under, so they are the ones that find it
// again through QFont.
FontResolver::Face faceOf(const FcPattern *font)
{
    return {stringValue(font, FC_FILE), stringValue(font, FC_FAMILY), stringValue(font, FC_STYLE)};
}

// Family names compare as fontconfig compares them: without blanks, in any letter case.
QString familyKey(const FcChar8 *family)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(family)).remove(QLatin1Char(' ')).toCaseFolded();
}

struct StyleWord {
    QLatin1StringView word;
    const char *object;
    int value;
};

// The style words a font name may end with ("Arial Bold Italic"), as the fontconfig property each sets.
const StyleWord styleWords[] = {
    {QLatin1StringView("Thin"), FC_WEIGHT, FC_WEIGHT_THIN},
    {QLatin1StringView("ExtraLight"), FC_WEIGHT, FC_WEIGHT_EXTRALIGHT},
    {QLatin1StringView("UltraLight"), FC_WEIGHT, FC_WEIGHT_ULTRALIGHT},
    {QLatin1StringView("Light"), FC_WEIGHT, FC_WEIGHT_LIGHT},
    {QLatin1StringView("Book"), FC_WEIGHT, FC_WEIGHT_BOOK},
    {QLatin1StringView("Regular"), FC_WEIGHT, FC_WEIGHT_REGULAR},
    {QLatin1StringView("Medium"), FC_WEIGHT, FC_WEIGHT_MEDIUM},
    {QLatin1StringView("SemiBold"), FC_WEIGHT, FC_WEIGHT_SEMIBOLD},
    {QLatin1StringView("DemiBold"), FC_WEIGHT, FC_WEIGHT_DEMIBOLD},
    {QLatin1StringView("Bold"), FC_WEIGHT, FC_WEIGHT_BOLD},
    {QLatin1StringView("ExtraBold"), FC_WEIGHT, FC_WEIGHT_EXTRABOLD},
    {QLatin1StringView("UltraBold"), FC_WEIGHT, FC_WEIGHT_ULTRABOLD},
    {QLatin1StringView("Heavy"), FC_WEIGHT, FC_WEIGHT_HEAVY},
    {QLatin1StringView("Black"), FC_WEIGHT, FC_WEIGHT_BLACK},
    {QLatin1StringView("Roman"), FC_SLANT, FC_SLANT_ROMAN},
    {QLatin1StringView("Italic"), FC_SLANT, FC_SLANT_ITALIC},
    {QLatin1StringView("Oblique"), FC_SLANT, FC_SLANT_OBLIQUE},
    {QLatin1StringView("Condensed"), FC_WIDTH, FC_WIDTH_CONDENSED},
    {QLatin1StringView("SemiCondensed"), FC_WIDTH, FC_WIDTH_SEMICONDENSED},
    {QLatin1StringView("Expanded"), FC_WIDTH, FC_WIDTH_EXPANDED},
};

const StyleWord *styleWord(const QString &word)
{
    for (const StyleWord &style : styleWords) {
        if (word.compare(style.word, Qt::CaseInsensitive) == 0)
            return &style;
    }
    return nullptr;
}

// A face whose full name ("DejaVu Sans Bold") or PostScript name ("DejaVuSans-Bold") is `name`.
std::optional<FontResolver::Face> faceNamed(const QByteArray &name)
{
    for (const char *object : {FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
        const Pattern pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), object, fcText(name));
        const ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, nullptr));
        const FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
        if (!fonts || fonts->nfont == 0)
            continue;
        // The same face may be installed in two folders; the lowest path makes the choice repeatable.
        std::optional<FontResolver::Face> chosen;
        for (int i = 0; i < fonts->nfont; ++i) {
            FontResolver::Face face = faceOf(fonts->fonts[i]);
            if (!face.filePath.isEmpty() && (!chosen || face.filePath < chosen->filePath))
                chosen = std::move(face);
        }
        if (chosen)
            return chosen;
    }
    return std::nullopt;
}

// The pattern fontconfig matches for `family` once its configuration has added the stand-ins and defaults.
Pattern substitutedPattern(const QByteArray &family, const std::vector<const StyleWord *> &styles = {})
{
    Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, fcText(family));
    for (const StyleWord *style : styles)
        FcPatternAddInteger(pattern.get(), style->object, style->value);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

Pattern bestMatch(const Pattern &pattern)
{
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern.get(), &result));
}

// fontconfig always answers a match with some font. The answer belongs to `family` only when its family
// is the one asked for or a stand-in the configuration binds strongly to it (the metric-compatible
// Liberation Sans for Arial); weakly bound families are the general fallbacks any unknown name gets.
std::optional<FontResolver::Face> faceOfFamily(const QByteArray &family, const std::vector<const StyleWord *> &styles)
{
    const Pattern pattern = substitutedPattern(family, styles);
    const Pattern font = bestMatch(pattern);
    if (!font)
        return std::nullopt;

    QStringList boundFamilies;
    FcPatternIter iter;
    FcPatternIterStart(pattern.get(), &iter);
    if (FcPatternFindIter(pattern.get(), &iter, FC_FAMILY)) {
        const int count = FcPatternIterValueCount(pattern.get(), &iter);
        for (int i = 0; i < count; ++i) {
            FcValue value;
            FcValueBinding binding = FcValueBindingWeak;
            if (FcPatternIterGetValue(pattern.get(), &iter, i, &value, &binding) == FcResultMatch
                && value.type == FcTypeString && binding != FcValueBindingWeak)
                boundFamilies.append(familyKey(value.u.s));
        }
    }

    FcChar8 *fontFamily = nullptr;
    for (int i = 0; FcPatternGetString(font.get(), FC_FAMILY, i, &fontFamily) == FcResultMatch; ++i) {
        if (boundFamilies.contains(familyKey(fontFamily)))
            return faceOf(font.get());
    }
    return std::nullopt;
}

std::optional<FontResolver::Face> installedFace(const QString &name)
{
    if (name.trimmed().isEmpty())
        return std::nullopt;
    if (auto face = faceNamed(name.toUtf8()))
        return face;
    if (auto face = faceOfFamily(name.toUtf8(), {}))
        return face;

    // Style words come off the end one at a time, so a family whose own name ends in one ("Times New
    // Roman", "Arial Black") is tried whole before it is taken apart.
    QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<const StyleWord *> styles;
    while (words.size() > 1) {
        const StyleWord *style = styleWord(words.last());
        if (!style)
            break;
        styles.push_back(style);
        words.removeLast();
        if (auto face = faceOfFamily(words.join(QLatin1Char(' ')).toUtf8(), styles))
            return face;
    }
    return std::nullopt;
}

}

FontResolver &FontResolver::shared()
{
    static FontResolver resolver;
    return resolver;
}

FontResolver::Face FontResolver::face(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    if (const auto cached = m_faces.constFind(name); cached != m_faces.constEnd())
        return *cached;
    std::optional<Face> found = installedFace(name);
    if (!found) {
        if (!m_systemFace) {
            const Pattern font = bestMatch(substitutedPattern(QByteArrayLiteral("sans-serif")));
            m_systemFace = font ? faceOf(font.get()) : Face{};
        }
        found = m_systemFace;
    }
    m_faces.insert(name, *found);
    return *found;
}

FontResolver::Face FontResolver::systemFace()
{
    // An empty name is never a face's name, so it always comes back as the system face.
    return face(QString());
}
