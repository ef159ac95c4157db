#include "ClipsteadCore/Services/LocalMediaScanner.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

// By the extension after the name's last dot; a leading dot starts no extension.
bool isMediaFile(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QStringView extension = name.sliced(dot + 1);
    for (const char *media : {"mp4", "mov", "m4v", "m4a", "mp3"}) {
        if (extension.compare(QLatin1String(media), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// The end of the run of digits that starts at `start`.
qsizetype digitRunEnd(QStringView text, qsizetype start)
{
    while (start < text.size() && isDigit(text[start]))
        ++start;
    return start;
}

// Two runs of digits by the numbers they write, whatever their leading zeros.
int compareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// A letter without its letter case, to part names that differ only in their accents.
char16_t foldedLetter(QChar character)
{
    const char16_t code = character.unicode();
    if (code < 0x80)
        return code >= u'A' && code <= u'Z' ? char16_t(code + (u'a' - u'A')) : code;
    return character.toCaseFolded().unicode();
}

// A letter without its accents and letter case, for the first look at two names.
char16_t baseLetter(QChar character)
{
    if (character.unicode() >= 0x80) {
        const QString decomposition = character.decomposition();
        if (!decomposition.isEmpty())
            character = decomposition.front();
    }
    return foldedLetter(character);
}

// Two names letter by letter as `key` sees the letters, and runs of digits by their value.
template<typename Key>
int compareNames(QStringView a, QStringView b, Key key)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const qsizetype aEnd = digitRunEnd(a, i);
            const qsizetype bEnd = digitRunEnd(b, j);
            if (const int order = compareNumbers(a.sliced(i, aEnd - i), b.sliced(j, bEnd - j)); order != 0)
                return order;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const char16_t aKey = key(a[i]);
        const char16_t bKey = key(b[j]);
        if (aKey != bKey)
            return aKey < bKey ? -1 : 1;
        ++i;
        ++j;
    }
    const qsizetype aLeft = a.size() - i;
    const qsizetype bLeft = b.size() - j;
    return aLeft == bLeft ? 0 : (aLeft < bLeft ? -1 : 1);
}

// A file browser's order of names: letter case ignored, accents only where nothing else parts two names,
// runs of digits by their value. Written out here because the system's collation ignores its numeric mode in
// the C locale, where tests and many services run.
int naturalCompare(QStringView a, QStringView b)
{
    // Names repeat in many folders of a collection.
    if (a == b)
        return 0;
    if (const int order = compareNames(a, b, baseLetter); order != 0)
        return order;
    return compareNames(a, b, foldedLetter);
}

struct Child
{
    QString name;
    bool isFolder;
};

void walk(const QString &folder, QList<VideoEntry> &entries)
{
    // Without QDir::Hidden and QDir::System the listing leaves out dot-files, devices, sockets and pipes;
    // links, to files and folders alike, are left out too.
    QDirIterator listing(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    QList<Child> children;
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo info = listing.fileInfo();
        children.append(Child{info.fileName(), info.isDir()});
    }
    // The file system's own order differs from one machine to the next.
    std::sort(children.begin(), children.end(), [](const Child &a, const Child &b) { return a.name < b.name; });
    // The root is the one folder whose path ends in a slash.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const Child &child : std::as_const(children)) {
        const QString path = prefix + child.name;
        if (child.isFolder)
            walk(path, entries);
        else if (isMediaFile(child.name))
            entries.append(VideoEntry(Text::md5(path), child.name, QUrl::fromLocalFile(path)));
    }
}

}

namespace LocalMediaScanner {

QList<VideoEntry> scan(const QString &folderPath)
{
    QString path = folderPath;
    if (path == u"~" || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    QList<VideoEntry> entries;
    walk(folder, entries);
    std::stable_sort(entries.begin(), entries.end(), [](const VideoEntry &a, const VideoEntry &b) {
        return naturalCompare(a.title(), b.title()) < 0;
    });
    return entries;
}

}
