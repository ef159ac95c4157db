#include "ClipsteadCore/Services/PodcastRSSParser.h"

#include "ClipsteadCore/Foundation/Text.h"

#include <QXmlStreamReader>

#include <array>
#include <utility>

namespace {

// The item texts an episode is made of.
enum class Field { none, title, description, guid, pubDate };

Field fieldNamed(QStringView name)
{
    if (name == u"title")
        return Field::title;
    if (name == u"description")
        return Field::description;
    if (name == u"guid")
        return Field::guid;
    if (name == u"pubDate")
        return Field::pubDate;
    return Field::none;
}

// The parts of one item read so far.
struct Item
{
    QString title;
    QString description;
    QString guid;
    QString pubDate;
    std::optional<QUrl> audioURL;

    QString *text(Field field)
    {
        switch (field) {
        case Field::title:
            return &title;
        case Field::description:
            return &description;
        case Field::guid:
            return &guid;
        case Field::pubDate:
            return &pubDate;
        case Field::none:
            break;
        }
        return nullptr;
    }
};

std::optional<int> number(QStringView digits, qsizetype minLength, qsizetype maxLength)
{
    if (digits.size() < minLength || digits.size() > maxLength)
        return std::nullopt;
    int value = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        value = value * 10 + (digit.unicode() - u'0');
    }
    return value;
}

// The position of `name` in `names` (compared without regard to letter case), or -1.
template<std::size_t N>
int indexOfName(QStringView name, const std::array<QLatin1StringView, N> &names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name.compare(names[i], Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

const std::array<QLatin1StringView, 7> weekdays{
    QLatin1StringView("Mon"), QLatin1StringView("Tue"), QLatin1StringView("Wed"), QLatin1StringView("Thu"),
    QLatin1StringView("Fri"), QLatin1StringView("Sat"), QLatin1StringView("Sun")};
const std::array<QLatin1StringView, 12> months{
    QLatin1StringView("Jan"), QLatin1StringView("Feb"), QLatin1StringView("Mar"), QLatin1StringView("Apr"),
    QLatin1StringView("May"), QLatin1StringView("Jun"), QLatin1StringView("Jul"), QLatin1StringView("Aug"),
    QLatin1StringView("Sep"), QLatin1StringView("Oct"), QLatin1StringView("Nov"), QLatin1StringView("Dec")};

// A zone as seconds east of UTC: "+hhmm" or "-hhmm", or one of the names RFC 822 gives.
std::optional<int> zoneOffset(QStringView zone)
{
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        const std::optional<int> hours = number(zone.mid(1, 2), 2, 2);
        const std::optional<int> minutes = number(zone.mid(3, 2), 2, 2);
        if (!hours || !minutes || *minutes > 59)
            return std::nullopt;
        const int seconds = (*hours * 60 + *minutes) * 60;
        return zone[0] == u'-' ? -seconds : seconds;
    }
    static const std::array<QLatin1StringView, 12> names{
        QLatin1StringView("UT"),  QLatin1StringView("UTC"), QLatin1StringView("GMT"), QLatin1StringView("Z"),
        QLatin1StringView("EST"), QLatin1StringView("EDT"), QLatin1StringView("CST"), QLatin1StringView("CDT"),
        QLatin1StringView("MST"), QLatin1StringView("MDT"), QLatin1StringView("PST"), QLatin1StringView("PDT")};
    static constexpr std::array<int, 12> hours{0, 0, 0, 0, -5, -4, -6, -5, -7, -6, -8, -7};
    const int index = indexOfName(zone, names);
    if (index < 0)
        return std::nullopt;
    return hours[std::size_t(index)] * 3600;
}

// Four digits, or two that count from 1950 as mail software reads them.
std::optional<int> rfc822Year(QStringView digits)
{
    if (digits.size() == 4)
        return number(digits, 4, 4);
    const std::optional<int> shortYear = number(digits, 2, 2);
    if (!shortYear)
        return std::nullopt;
    return *shortYear + (*shortYear < 50 ? 2000 : 1900);
}

// "hh:mm" or "hh:mm:ss".
std::optional<QTime> rfc822Time(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const std::optional<int> hour = number(parts[0], 2, 2);
    const std::optional<int> minute = number(parts[1], 2, 2);
    const std::optional<int> second = parts.size() == 3 ? number(parts[2], 2, 2) : std::optional<int>(0);
    if (!hour || !minute || !second)
        return std::nullopt;
    const QTime time(*hour, *minute, *second);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// An RFC 822 date, "[Tue,] 10 Jun 2025 08:00[:00] +0000", with the English names it is always written with.
std::optional<QDateTime> rfc822Date(QStringView text)
{
    text = text.trimmed();
    if (const qsizetype comma = text.indexOf(u','); comma >= 0) {
        if (indexOfName(text.left(comma).trimmed(), weekdays) < 0)
            return std::nullopt;
        text = text.mid(comma + 1);
    }
    const QList<QStringView> parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 5)
        return std::nullopt;
    const std::optional<int> day = number(parts[0], 1, 2);
    const int month = indexOfName(parts[1], months) + 1;
    const std::optional<int> year = rfc822Year(parts[2]);
    const std::optional<QTime> time = rfc822Time(parts[3]);
    const std::optional<int> offset = zoneOffset(parts[4]);
    if (!day || month == 0 || !year || !time || !offset)
        return std::nullopt;
    const QDate date(*year, month, *day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, *time, Qt::OffsetFromUTC, *offset).toUTC();
}

// A feed is a stranger's text: its media addresses are web addresses, with a host to download from, never
// a file of this computer or another scheme a player would open.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

}

PodcastRSSParser::PodcastRSSParser(HttpClient &http)
    : m_http(http)
{
}

QCoro::Task<QList<PodcastEpisode>> PodcastRSSParser::parse(QUrl url)
{
    HttpClient::Request request;
    request.url = std::move(url);
    const HttpClient::Response response = co_await m_http.send(std::move(request));
    co_return episodes(response.body);
}

QList<PodcastEpisode> PodcastRSSParser::episodes(const QByteArray &feed)
{
    QXmlStreamReader reader(feed);
    // Element names are compared as written, prefix included, so "itunes:title" is not a title.
    reader.setNamespaceProcessing(false);
    QList<PodcastEpisode> episodes;
    Item item;
    // The text being read: that of the innermost open element, when it is one an episode uses.
    Field reading = Field::none;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            reading = fieldNamed(name);
            if (name == u"item") {
                item = Item();
            } else if (name == u"enclosure" && reader.attributes().hasAttribute(QLatin1String("url"))) {
                const QString address = reader.attributes().value(QLatin1String("url")).toString();
                if (!Text::isValidUrl(address)) {
                    item.audioURL = std::nullopt;
                } else if (const QUrl url(address, QUrl::TolerantMode); isWebAddress(url)) {
                    // A user name and password would be kept in the clear as the episode's address, and as
                    // its id when it has no guid. Without them the address still leads to the same file; a
                    // download that needs them fails as such.
                    item.audioURL = url.adjusted(QUrl::RemoveUserInfo);
                }
            } else if (reading == Field::pubDate) {
                // A later date of the same item replaces an earlier one.
                item.pubDate.clear();
            }
            break;
        }
        case QXmlStreamReader::DTD:
            // Entities would let a small feed grow into any length of text, or name a file of this computer.
            // The DTD arrives whole before any of them is used, so the feed stops here; a DTD that declares
            // none, such as an old feed's public one, changes nothing.
            if (!reader.entityDeclarations().isEmpty())
                return {};
            break;
        case QXmlStreamReader::Characters:
            // CDATA sections arrive here too, and entities already stand resolved in the text.
            if (QString *text = item.text(reading))
                text->append(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            reading = Field::none;
            if (reader.qualifiedName() == u"item" && item.audioURL) {
                const QString guid = Text::trimmed(item.guid);
                episodes.append(PodcastEpisode{
                    guid.isEmpty() ? item.audioURL->toString(QUrl::FullyEncoded) : guid,
                    Text::trimmed(item.title),
                    Text::trimmed(item.description),
                    *item.audioURL,
                    rfc822Date(item.pubDate),
                });
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return {};
    return episodes;
}
