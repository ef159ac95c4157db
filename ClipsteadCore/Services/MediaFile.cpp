#include "ClipsteadCore/Services/MediaFile.h"

#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QFile>
#include <QLibrary>
#include <QThreadPool>
#include <QTransform>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace {

// FFmpeg's libraries are opened on first use instead of being linked: with the libraries behind them they are
// over a hundred, and the dynamic loader would resolve them all before every start of the application, most
// of which never read a media file. The versions are those this file was compiled against.
struct FFmpeg
{
    decltype(&::av_dict_free) av_dict_free;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_dict_set) av_dict_set;
    decltype(&::av_display_rotation_get) av_display_rotation_get;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_get_media_type_string) av_get_media_type_string;
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_strerror) av_strerror;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::av_guess_sample_aspect_ratio) av_guess_sample_aspect_ratio;
    decltype(&::av_read_frame) av_read_frame;
    decltype(&::av_stream_get_side_data) av_stream_get_side_data;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::sws_freeContext) sws_freeContext;
    decltype(&::sws_getContext) sws_getContext;
    decltype(&::sws_scale) sws_scale;
};

// Every function resolved, or null when a library or function is missing (a broken installation), with the
// reason logged.
const FFmpeg *loadFFmpeg()
{
    QLibrary util(QStringLiteral("avutil"), LIBAVUTIL_VERSION_MAJOR);
    QLibrary codec(QStringLiteral("avcodec"), LIBAVCODEC_VERSION_MAJOR);
    QLibrary format(QStringLiteral("avformat"), LIBAVFORMAT_VERSION_MAJOR);
    QLibrary scale(QStringLiteral("swscale"), LIBSWSCALE_VERSION_MAJOR);
    QString missing;
    const auto resolve = [&missing](QLibrary &library, auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && missing.isEmpty())
            missing = library.errorString();
    };
    auto *api = new FFmpeg;
    resolve(util, api->av_dict_free, "av_dict_free");
    resolve(util, api->av_dict_get, "av_dict_get");
    resolve(util, api->av_dict_set, "av_dict_set");
    resolve(util, api->av_display_rotation_get, "av_display_rotation_get");
    resolve(util, api->av_frame_alloc, "av_frame_alloc");
    resolve(util, api->av_frame_free, "av_frame_free");
    resolve(util, api->av_get_media_type_string, "av_get_media_type_string");
    resolve(util, api->av_log_set_level, "av_log_set_level");
    resolve(util, api->av_strerror, "av_strerror");
    resolve(codec, api->av_packet_alloc, "av_packet_alloc");
    resolve(codec, api->av_packet_free, "av_packet_free");
    resolve(codec, api->av_packet_unref, "av_packet_unref");
    resolve(codec, api->avcodec_alloc_context3, "avcodec_alloc_context3");
    resolve(codec, api->avcodec_find_decoder, "avcodec_find_decoder");
    resolve(codec, api->avcodec_free_context, "avcodec_free_context");
    resolve(codec, api->avcodec_open2, "avcodec_open2");
    resolve(codec, api->avcodec_parameters_to_context, "avcodec_parameters_to_context");
    resolve(codec, api->avcodec_receive_frame, "avcodec_receive_frame");
    resolve(codec, api->avcodec_send_packet, "avcodec_send_packet");
    resolve(format, api->av_guess_sample_aspect_ratio, "av_guess_sample_aspect_ratio");
    resolve(format, api->av_read_frame, "av_read_frame");
    resolve(format, api->av_stream_get_side_data, "av_stream_get_side_data");
    resolve(format, api->avformat_close_input, "avformat_close_input");
    resolve(format, api->avformat_find_stream_info, "avformat_find_stream_info");
    resolve(format, api->avformat_open_input, "avformat_open_input");
    resolve(scale, api->sws_freeContext, "sws_freeContext");
    resolve(scale, api->sws_getContext, "sws_getContext");
    resolve(scale, api->sws_scale, "sws_scale");
    if (!missing.isEmpty()) {
        qWarning("MediaFile: FFmpeg's libraries cannot be used: %s", qPrintable(missing));
        delete api;
        return nullptr;
    }
    // A file that is not media is an ordinary outcome here, not worth FFmpeg's complaints on standard error.
    api->av_log_set_level(AV_LOG_QUIET);
    // The libraries stay loaded for the life of the process: QLibrary does not unload on destruction.
    return api;
}

// Loaded once, by whichever thread asks first.
const FFmpeg *loadedFFmpeg()
{
    static const FFmpeg *const api = loadFFmpeg();
    return api;
}

// For the code that runs once a file is open, so the libraries are known to be loaded.
const FFmpeg &ffmpeg()
{
    return *loadedFFmpeg();
}

struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { ffmpeg().avcodec_free_context(&context); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { ffmpeg().av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { ffmpeg().av_frame_free(&frame); }
};
struct ScalerDeleter
{
    void operator()(SwsContext *scaler) const { ffmpeg().sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool isAttachedPicture(const AVStream &stream)
{
    return stream.disposition & AV_DISPOSITION_ATTACHED_PIC;
}

// How far the stream's pictures must turn clockwise to be shown upright, to the nearest quarter turn.
int clockwiseRotation(const AVStream &stream)
{
    size_t size = 0;
    const uint8_t *matrix = ffmpeg().av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double counterClockwise = ffmpeg().av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    return int(((quarterTurns % 4) + 4) % 4) * 90;
}

// The first frame the decoder gives for the stream `index`, reading packets from where the file stands.
Frame decodeFirstFrame(AVFormatContext &format, int index, AVCodecContext &decoder)
{
    const std::unique_ptr<AVPacket, PacketDeleter> packet(ffmpeg().av_packet_alloc());
    Frame frame(ffmpeg().av_frame_alloc());
    if (!packet || !frame)
        return nullptr;
    while (ffmpeg().av_read_frame(&format, packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        // A packet the decoder refuses (a damaged one) is passed over; the next may decode.
        if (ours)
            ffmpeg().avcodec_send_packet(&decoder, packet.get());
        ffmpeg().av_packet_unref(packet.get());
        if (ours && ffmpeg().avcodec_receive_frame(&decoder, frame.get()) == 0)
            return frame;
    }
    // Decoders that hold frames back give them up once told the stream has ended.
    ffmpeg().avcodec_send_packet(&decoder, nullptr);
    if (ffmpeg().avcodec_receive_frame(&decoder, frame.get()) == 0)
        return frame;
    return nullptr;
}

// The frame as it is meant to be seen: non-square pixels made square and the rotation applied, fitted into
// `box` without enlarging it.
std::optional<QImage> uprightPicture(const AVFrame &frame, AVRational sampleAspect, int rotation, QSize box)
{
    double shownWidth = frame.width;
    if (sampleAspect.num > 0 && sampleAspect.den > 0)
        shownWidth *= av_q2d(sampleAspect);
    const bool sideways = rotation == 90 || rotation == 270;
    const double uprightWidth = sideways ? frame.height : shownWidth;
    const double uprightHeight = sideways ? shownWidth : frame.height;
    const double scale = std::min({1.0, box.width() / uprightWidth, box.height() / uprightHeight});
    const QSize upright(std::max(1, int(std::lround(uprightWidth * scale))),
                        std::max(1, int(std::lround(uprightHeight * scale))));
    // Scaled before it turns, so the turn moves the fewest pixels.
    const QSize scaled = sideways ? upright.transposed() : upright;

    const std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        ffmpeg().sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), scaled.width(),
                                scaled.height(), AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return std::nullopt;
    QImage image(scaled, QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    uint8_t *const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = ffmpeg().sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != scaled.height())
        return std::nullopt;
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

}

MediaFile::MediaFile(AVFormatContext *format)
    : m_format(format)
{
}

MediaFile::~MediaFile()
{
    ffmpeg().avformat_close_input(&m_format);
}

std::unique_ptr<MediaFile> MediaFile::open(const QString &path, QString *error)
{
    if (!loadedFFmpeg()) {
        if (error)
            *error = QStringLiteral("FFmpeg's libraries cannot be loaded");
        return nullptr;
    }
    AVDictionary *options = nullptr;
    ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *format = nullptr;
    // The prefix keeps a name with a colon from being read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = ffmpeg().avformat_open_input(&format, url.constData(), nullptr, &options);
    ffmpeg().av_dict_free(&options);
    if (opened < 0) {
        if (error)
            *error = errorText(opened);
        return nullptr;
    }
    if (const int probed = ffmpeg().avformat_find_stream_info(format, nullptr); probed < 0) {
        if (error)
            *error = errorText(probed);
        ffmpeg().avformat_close_input(&format);
        return nullptr;
    }
    return std::unique_ptr<MediaFile>(new MediaFile(format));
}

double MediaFile::duration() const
{
    if (m_format->duration == AV_NOPTS_VALUE)
        return std::nan("");
    return double(m_format->duration) / AV_TIME_BASE;
}

QList<MediaFile::Track> MediaFile::tracks() const
{
    QList<Track> tracks;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVCodecParameters &codec = *m_format->streams[i]->codecpar;
        const char *type = ffmpeg().av_get_media_type_string(codec.codec_type);
        Track track{type ? QString::fromLatin1(type) : QStringLiteral("unknown"),
                    ffmpeg().avcodec_find_decoder(codec.codec_id) != nullptr, QSize()};
        if (codec.codec_type == AVMEDIA_TYPE_VIDEO)
            track.naturalSize = QSize(codec.width, codec.height);
        tracks.append(track);
    }
    return tracks;
}

std::optional<QByteArray> MediaFile::coverArt() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream &stream = *m_format->streams[i];
        if (isAttachedPicture(stream) && stream.attached_pic.size > 0)
            return QByteArray(reinterpret_cast<const char *>(stream.attached_pic.data), stream.attached_pic.size);
    }
    return std::nullopt;
}

std::optional<QImage> MediaFile::firstFrame(QSize box)
{
    int index = -1;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream &stream = *m_format->streams[i];
        if (index < 0 && stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isAttachedPicture(stream))
            index = int(i);
        else
            stream.discard = AVDISCARD_ALL;
    }
    if (index < 0)
        return std::nullopt;
    AVStream &stream = *m_format->streams[index];
    const AVCodec *codec = ffmpeg().avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return std::nullopt;
    const CodecContext decoder(ffmpeg().avcodec_alloc_context3(codec));
    if (!decoder || ffmpeg().avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0
        || ffmpeg().avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    const Frame frame = decodeFirstFrame(*m_format, index, *decoder);
    if (!frame)
        return std::nullopt;
    return uprightPicture(*frame, ffmpeg().av_guess_sample_aspect_ratio(m_format, &stream, frame.get()),
                          clockwiseRotation(stream), box);
}

std::optional<QString> MediaFile::description() const
{
    const AVDictionaryEntry *entry = ffmpeg().av_dict_get(m_format->metadata, "description", nullptr, 0);
    if (!entry)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

bool MediaFile::holdsVideoOrAudio() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream &stream = *m_format->streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO || (type == AVMEDIA_TYPE_VIDEO && !isAttachedPicture(stream)))
            return true;
    }
    return false;
}

QCoro::Task<bool> MediaFile::loadHoldsVideoOrAudio(QString path)
{
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    QFuture<bool> holds = FileReadGate::shared().read(path, *QThreadPool::globalInstance(), [path] {
        const std::unique_ptr<MediaFile> media = open(path);
        return media && media->holdsVideoOrAudio();
    });
    co_return co_await holds;
}

QCoro::Task<std::optional<QString>> MediaFile::loadDescription(QUrl fileURL)
{
    if (!fileURL.isLocalFile())
        co_return std::nullopt;
    const QString path = fileURL.toLocalFile();
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    QFuture<std::optional<QString>> description =
        FileReadGate::shared().read(path, *QThreadPool::globalInstance(), [path]() -> std::optional<QString> {
            const std::unique_ptr<MediaFile> media = open(path);
            return media ? media->description() : std::nullopt;
        });
    co_return co_await description;
}
