#include "support/ThumbnailCandidates.h"

#include "support/FaceFixtures.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

using namespace Qt::StringLiterals;

QStringList ThumbnailCandidates::writeFrames(const QString &folder)
{
    const QImage portrait(FaceFixtures::portraitPhoto);
    const QList<QRect> crops{{0, 100, 512, 288}, {60, 20, 400, 225}, {0, 0, 512, 288}, {100, 150, 320, 180}};
    QStringList frames;
    for (int number = 0; number < crops.size(); ++number) {
        const QString path = folder + u"/thumb_candidate_%1.jpg"_s.arg(number + 1);
        if (portrait.isNull() || !portrait.copy(crops[number]).scaled(1280, 720).save(path, "JPEG"))
            return {};
        frames.append(path);
    }
    return frames;
}

QString ThumbnailCandidates::text(const QList<std::pair<QString, QJsonValue>> &pathsAndScores)
{
    QJsonArray candidates;
    int second = 12;
    for (const auto &[path, score] : pathsAndScores) {
        candidates.append(QJsonObject{{u"path"_s, path},
                                      {u"timestamp"_s, QString::number(second += 7)},
                                      {u"score"_s, score},
                                      {u"emotion"_s, u"Joy"_s}});
    }
    return QString::fromUtf8(QJsonDocument(candidates).toJson());
}
