#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Services/PodcastEpisode.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <QCoro/QCoroTask>

// Reads a podcast's RSS feed into its episodes: every "item" with an enclosure address, in document order.
// Only web addresses (http and https, naming a host) count as enclosure addresses; an enclosure with any
// other is passed over as if it were absent. A user name and password in an address are left out of it.
class PodcastRSSParser
{
public:
    explicit PodcastRSSParser(HttpClient &http = HttpClient::shared());

    // Downloads the feed and reads whatever body arrives, whatever its status. Throws the transport error
    // when no answer came.
    QCoro::Task<QList<PodcastEpisode>> parse(QUrl url);

    // The episodes of a feed's text; none at all when the text is not well-formed XML or declares entities,
    // so a feed broken half-way never passes for a complete one. Texts keep what CDATA sections and the
    // predefined entities hold; dates are read as RFC 822 dates with English names, whatever the user's
    // locale.
    static QList<PodcastEpisode> episodes(const QByteArray &feed);

private:
    HttpClient &m_http;
};
