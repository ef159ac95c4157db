#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <optional>

namespace SymbolIcons {

namespace {

// Symbol name → freedesktop icon name ("" where the standard icon names have nothing that fits).
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("4k.tv"), QStringLiteral("video-display")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("go-down")},
        {QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"), QString()},
        {QStringLiteral("arrow.left.to.line.alt"), QStringLiteral("go-first")},
        {QStringLiteral("arrow.right.to.line.alt"), QStringLiteral("go-last")},
        {QStringLiteral("arrow.up.left.and.down.right.and.arrow.up.right.and.down.left"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("backward.frame"), QStringLiteral("media-skip-backward")},
        {QStringLiteral("bolt.slash"), QString()},
        {QStringLiteral("brain"), QString()},
        {QStringLiteral("captions.bubble"), QString()},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("checkmark.circle.fill"), QString()},
        {QStringLiteral("checkmark.seal"), QString()},
        {QStringLiteral("checkmark.seal.fill"), QString()},
        {QStringLiteral("cpu"), QString()},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("face.dashed"), QString()},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("iphone.badge.play"), QString()},
        {QStringLiteral("iphone.motion"), QString()},
        {QStringLiteral("list.bullet.indent"), QStringLiteral("format-indent-more")},
        {QStringLiteral("macwindow.and.cursorarrow"), QStringLiteral("system-file-manager")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("mouth.fill"), QString()},
        {QStringLiteral("music.note"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("music.note.list"), QString()},
        {QStringLiteral("paintbrush"), QString()},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("pencil.line"), QString()},
        {QStringLiteral("person.circle.fill"), QString()},
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("avatar-default")},
        {QStringLiteral("person.wave.2.fill"), QString()},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("play.circle.fill"), QString()},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("play.rectangle"), QString()},
        {QStringLiteral("play.rectangle.on.rectangle"), QString()},
        {QStringLiteral("play.square"), QString()},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("plus.circle"), QString()},
        {QStringLiteral("plus.circle.fill"), QString()},
        {QStringLiteral("plus.square.on.square"), QString()},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
        {QStringLiteral("rectangle.bottomhalf.filled"), QString()},
        {QStringLiteral("rectangle.stack"), QString()},
        {QStringLiteral("scissors"), QStringLiteral("edit-cut")},
        {QStringLiteral("sparkles"), QString()},
        {QStringLiteral("sparkles.rectangle.stack"), QString()},
        {QStringLiteral("speaker.slash"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("speaker.wave.3"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-import")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-export")},
        {QStringLiteral("square.and.arrow.up.on.square"), QString()},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("square.dashed"), QString()},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("tag"), QString()},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("video.badge.plus"), QString()},
        {QStringLiteral("waveform"), QString()},
    };
    return names;
}

// A bundled drawing, coloured when it is painted: its "currentColor" becomes the tint, an adaptive one looked
// up in the application palette of that moment. Rendered here, so no icon or image plugin is loaded for it.
class DrawingEngine : public QIconEngine
{
public:
    DrawingEngine(QString path, ViewStyle::Tint tint, std::optional<QColor> color)
        : m_path(std::move(path))
        , m_tint(tint)
        , m_color(color)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QColor color = colorFor(mode);
        QSvgRenderer renderer(drawing(color));
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        if (color.alpha() == 255) {
            renderer.render(painter, rect);
            return;
        }
        // The drawing sets its own opacity, so a translucent colour is applied to the finished picture.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage picture(rect.size() * scale, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter picturePainter(&picture);
        renderer.render(&picturePainter, QRectF(QPointF(0, 0), rect.size()));
        picturePainter.end();
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        painter->drawImage(rect.topLeft(), picture);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QColor color = colorFor(mode);
        const QString key = QStringLiteral("symbol:%1:%2x%3:%4")
                                .arg(m_path, QString::number(size.width()), QString::number(size.height()),
                                     QString::number(color.rgba(), 16));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        painter.end();
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QIconEngine *clone() const override { return new DrawingEngine(m_path, m_tint, m_color); }
    QString key() const override { return QStringLiteral("ClipsteadSymbol"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        // On a selected row the drawing takes the row's text colour, as the desktop's own icons do.
        if (mode == QIcon::Selected && !m_color)
            return palette.color(QPalette::HighlightedText);
        const QColor color = m_color.value_or(ViewStyle::color(m_tint, palette));
        return mode == QIcon::Disabled ? ViewStyle::withOpacity(color, 0.4) : color;
    }

    QByteArray drawing(const QColor &color) const
    {
        static QHash<QString, QByteArray> sources;
        auto source = sources.find(m_path);
        if (source == sources.end()) {
            QFile file(m_path);
            source = sources.insert(m_path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        QByteArray coloured = *source;
        return coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    }

    QString m_path;
    ViewStyle::Tint m_tint;
    std::optional<QColor> m_color;
};

// The desktop's icon theme, if it has one: "hicolor" alone holds applications' own icons, never the standard
// action and document icons, so looking there only costs time.
bool hasDesktopTheme()
{
    const QString theme = QIcon::themeName();
    return !theme.isEmpty() && theme != u"hicolor";
}

QIcon iconFor(const QString &symbol, ViewStyle::Tint tint, std::optional<QColor> color)
{
    const auto entry = table().constFind(symbol);
    if (entry == table().constEnd())
        return {};
    // A theme's icon comes in the theme's own colours, which fit only where the icon is meant to look like
    // the desktop's own: a tint or colour asked for (white on a filled button, a green mark) is the drawing's.
    const bool plain = !color && tint == ViewStyle::Tint::primary;
    if (plain && !entry->isEmpty() && hasDesktopTheme() && QIcon::hasThemeIcon(*entry))
        return QIcon::fromTheme(*entry);
    return QIcon(new DrawingEngine(drawingPath(symbol), tint, color));
}

}

QIcon icon(const QString &symbol, ViewStyle::Tint tint)
{
    return iconFor(symbol, tint, std::nullopt);
}

QIcon icon(const QString &symbol, const QColor &color)
{
    return iconFor(symbol, ViewStyle::Tint::primary, color);
}

QStringList symbols()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

QString themeName(const QString &symbol)
{
    return table().value(symbol);
}

QIcon drawing(const QString &path)
{
    return QIcon(new DrawingEngine(path, ViewStyle::Tint::primary, std::nullopt));
}

QString drawingPath(const QString &symbol)
{
    return QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg");
}

}
