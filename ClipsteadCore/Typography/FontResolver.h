#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// Turns the font names that titles and templates carry ("Arial", "Arial Bold", "DejaVuSans-Bold") into
// installed font files through fontconfig. The banner layout measures with the face it returns and the
// ffmpeg text filters draw with the same file, so what was measured is what gets drawn.
class FontResolver
{
public:
    // One installed face: the file to draw with and the family and style names it is registered under.
    struct Face {
        QString filePath;
        QString family;
        QString styleName;

        friend bool operator==(const Face &, const Face &) = default;
    };

    static FontResolver &shared();

    // The face that answers to `name`, tried in this order: a face's full or PostScript name; a family,
    // including the stand-ins fontconfig declares for it (Liberation Sans for Arial); a family followed by
    // style words ("Bold", "Italic", "Condensed", ...). When nothing answers, the system face.
    Face face(const QString &name);

    // The desktop's default face: fontconfig's choice for "sans-serif". Its file path is empty only on a
    // machine without any font.
    Face systemFace();

private:
    QMutex m_mutex;
    QHash<QString, Face> m_faces;
    std::optional<Face> m_systemFace;
};
