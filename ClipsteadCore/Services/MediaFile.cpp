#include "ClipsteadCore/Services/MediaFile.h"

#include <QFile>
#include <QTransform>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace {

struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ScalerDeleter
{
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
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
    const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    return int(((quarterTurns % 4) + 4) % 4) * 90;
}

// The first frame the decoder gives for the stream `index`, reading packets from where the file stands.
Frame decodeFirstFrame(AVFormatContext &format, int index, AVCodecContext &decoder)
{
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame)
        return nullptr;
    while (av_read_frame(&format, packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        // A packet the decoder refuses (a damaged one) is passed over; the next may decode.
        if (ours)
            avcodec_send_packet(&decoder, packet.get());
        av_packet_unref(packet.get());
        if (ours && avcodec_receive_frame(&decoder, frame.get()) == 0)
            return frame;
    }
    // Decoders that hold frames back give them up once told the stream has ended.
    avcodec_send_packet(&decoder, nullptr);
    if (avcodec_receive_frame(&decoder, frame.get()) == 0)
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
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), scaled.width(), scaled.height(),
                       AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return std::nullopt;
    QImage image(scaled, QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    uint8_t *const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != scaled.height())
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
    avformat_close_input(&m_format);
}

std::unique_ptr<MediaFile> MediaFile::open(const QString &path, QString *error)
{
    // A file that is not media is an ordinary outcome here, not worth FFmpeg's complaints on standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *format = nullptr;
    // The prefix keeps a name with a colon from being read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        if (error)
            *error = errorText(opened);
        return nullptr;
    }
    if (const int probed = avformat_find_stream_info(format, nullptr); probed < 0) {
        if (error)
            *error = errorText(probed);
        avformat_close_input(&format);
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
        const char *type = av_get_media_type_string(codec.codec_type);
        Track track{type ? QString::fromLatin1(type) : QStringLiteral("unknown"),
                    avcodec_find_decoder(codec.codec_id) != nullptr, QSize()};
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
    const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return std::nullopt;
    const CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    const Frame frame = decodeFirstFrame(*m_format, index, *decoder);
    if (!frame)
        return std::nullopt;
    return uprightPicture(*frame, av_guess_sample_aspect_ratio(m_format, &stream, frame.get()),
                          clockwiseRotation(stream), box);
}

std::optional<QString> MediaFile::description() const
{
    const AVDictionaryEntry *entry = av_dict_get(m_format->metadata, "description", nullptr, 0);
    if (!entry)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

QCoro::Task<std::optional<QString>> MediaFile::loadDescription(QUrl fileURL)
{
    if (!fileURL.isLocalFile())
        co_return std::nullopt;
    const QString path = fileURL.toLocalFile();
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    QFuture<std::optional<QString>> description = QtConcurrent::run([path]() -> std::optional<QString> {
        const std::unique_ptr<MediaFile> media = open(path);
        return media ? media->description() : std::nullopt;
    });
    co_return co_await description;
}
