#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Templates/BuiltinTemplates.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/MediaFixtures.h"
#include "support/StandInWhisper.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Runs the built-in commands that differ on Linux, or that were mended, with real bash, ffmpeg, ffprobe and
// python3. Each command is filled in by the application's own resolver, quoting and refusals included, from a
// task of its template; the shadow folder's name holds a blank, quotes and a dollar sign, as a user's may.
namespace {

const QString whisperAdapter = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic/clipstead-mlx-whisper");

const TaskTemplate &templateAt(int position)
{
    return TaskTemplate::allTemplates().at(position - 1);
}

// The JSON object a command printed on its last line, or an empty object.
QJsonObject lastLineObject(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

QProcessEnvironment withoutProxies()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.endsWith(u"_proxy"_s, Qt::CaseInsensitive))
            environment.remove(name);
    }
    return environment;
}

}

class TestTemplateCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void transcodingTemplatesEncode_data();
    void transcodingTemplatesEncode();
    void topAndTail_data();
    void topAndTail();
    void extractThumbnailReportsOnlyAWrittenFrame();
    void transcribeReportsBothTranscripts_data();
    void transcribeReportsBothTranscripts();
    void spotifyImportTakesCredentialsFromEnvironment();
    void spotifyImportFailureFailsTheCommand();

private:
    // Runs the command the resolver makes for a task of `entry` holding `properties` over the template's
    // defaults. A value the resolver refuses fails the test.
    ToolRunResult run(const TaskTemplate &entry, const QHash<QString, QString> &properties,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    QString shadowPath(const QString &name) const { return m_shadow + u'/' + name; }

    QTemporaryDir m_scratch;
    std::unique_ptr<AppStateFixture> m_fixture;
    TaskPaths m_settings;
    QString m_shadow;
    QString m_landscape;
    QString m_portrait;
    QString m_brief;
};

void TestTemplateCommands::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_fixture = std::make_unique<AppStateFixture>();
    m_shadow = m_scratch.filePath(u"shadow files, Bob's \"cut\" $HOME"_s);
    QVERIFY(QDir().mkpath(m_shadow));
    m_settings.values = {
        {u"ffmpegPath"_s, u"ffmpeg"_s},
        {u"whisperPath"_s, whisperAdapter},
        {u"shadowFolderPath"_s, m_shadow},
    };
    m_landscape = shadowPath(u"landscape.mp4"_s);
    m_portrait = shadowPath(u"portrait.mp4"_s);
    m_brief = shadowPath(u"brief.mp4"_s);
    QVERIFY(makeClip(m_landscape, 64, 36, 2));
    QVERIFY(makeClip(m_portrait, 36, 64, 0.5));
    QVERIFY(makeClip(m_brief, 64, 36, 0.5));
}

ToolRunResult TestTemplateCommands::run(const TaskTemplate &entry, const QHash<QString, QString> &properties,
                                        const QProcessEnvironment &environment)
{
    const std::shared_ptr<JobTask> task = entry.makeTask();
    for (auto property = properties.cbegin(); property != properties.cend(); ++property)
        task->setProperty(property.value(), property.key());
    QString command;
    try {
        command = TaskRunner::resolveCommand(*task, m_fixture->appState(), m_settings);
    } catch (const ClipsteadError &error) {
        QTest::qFail(qPrintable(u"the resolver refused the command: "_s + error.description()), __FILE__, __LINE__);
        return {};
    }
    return runTool(u"/bin/bash"_s, {u"-c"_s, command}, environment);
}

void TestTemplateCommands::transcodingTemplatesEncode_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // A portrait source scaled to 720 lines comes out about 405 wide, which has to be rounded to an even
    // width: the encoder refuses an odd one.
    QTest::newRow("Convert to H.264") << 6 << u"landscape.mp4"_s << 64 << 36;
    QTest::newRow("Resize to 720p, proxy") << 7 << u"portrait.mp4"_s << 405 << 720;
    QTest::newRow("Resize to 720p, default encoder") << 20 << u"portrait.mp4"_s << 405 << 720;
}

void TestTemplateCommands::transcodingTemplatesEncode()
{
    QFETCH(int, position);
    QFETCH(QString, inputName);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString output = shadowPath(u"transcoded_%1.mp4"_s.arg(position));
    const ToolRunResult result =
        run(templateAt(position), {{u"cs_input_file"_s, shadowPath(inputName)}, {u"cs_shadow_file"_s, output}});
    QVERIFY2(result.exitCode == 0, result.standardError.right(2000).constData());
    const VideoFacts video = probeVideo(output);
    QCOMPARE(video.codec, u"h264"_s);
    QVERIFY2(video.width % 2 == 0 && qAbs(video.width - width) <= 1, qPrintable(QString::number(video.width)));
    QCOMPARE(video.height, height);
}

void TestTemplateCommands::topAndTail_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("exactTrim");
    QTest::addColumn<double>("duration");
    QTest::newRow("no start trims from zero") << QString() << u"00:00:01.000"_s << true << 1.0;
    // Copied streams keep their video only when the cut starts at the first keyframe, which no "-ss" does.
    QTest::newRow("no start, copied streams") << QString() << u"00:00:01.000"_s << false << 1.0;
    QTest::newRow("no end keeps the tail") << u"00:00:01.500"_s << QString() << true << 0.5;
    QTest::newRow("both") << u"00:00:00.500"_s << u"00:00:01.500"_s << true << 1.0;
}

void TestTemplateCommands::topAndTail()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, exactTrim);
    QFETCH(double, duration);
    const QString output = shadowPath(u"trimmed.mp4"_s);
    QFile::remove(output);
    // The toggle's values; the resolver makes the end flag and the codec options from them.
    const ToolRunResult result = run(*TaskTemplate::named(u"Top and Tail"_s),
        {{u"cs_input_file"_s, m_landscape}, {u"cs_shadow_file"_s, output}, {u"cs_start"_s, start},
         {u"cs_end"_s, end}, {u"exact_trim"_s, exactTrim ? u"true"_s : QString()}});
    QVERIFY2(result.exitCode == 0, result.standardError.right(2000).constData());
    const VideoFacts video = probeVideo(output);
    QCOMPARE(video.codec, u"h264"_s);
    QVERIFY2(qAbs(video.duration - duration) < 0.25, qPrintable(QString::number(video.duration)));
}

void TestTemplateCommands::extractThumbnailReportsOnlyAWrittenFrame()
{
    const TaskTemplate extract = *TaskTemplate::named(u"Extract Thumbnail"_s);

    const ToolRunResult taken = run(extract, {{u"cs_input_file"_s, m_landscape}});
    QVERIFY2(taken.exitCode == 0, taken.standardError.right(2000).constData());
    const QString thumbnail = shadowPath(u"landscape_thumb.jpg"_s);
    QCOMPARE(lastLineObject(taken.standardOutput), (QJsonObject{{u"cs_thumb_path"_s, thumbnail}}));
    QVERIFY(QFile::exists(thumbnail));

    // The seek lies past the end of a half-second clip: ffmpeg writes no frame yet succeeds. An earlier
    // thumbnail of the same name must not survive; the command succeeds and reports an empty path.
    const QString stale = shadowPath(u"brief_thumb.jpg"_s);
    QVERIFY(QFile::copy(thumbnail, stale));
    const ToolRunResult missed = run(extract, {{u"cs_input_file"_s, m_brief}});
    QVERIFY2(missed.exitCode == 0, missed.standardError.right(2000).constData());
    QCOMPARE(lastLineObject(missed.standardOutput), (QJsonObject{{u"cs_thumb_path"_s, u""_s}}));
    QVERIFY(!QFile::exists(stale));
}

void TestTemplateCommands::transcribeReportsBothTranscripts_data()
{
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<bool>("reported");
    QTest::newRow("both written") << u"srt txt"_s << true;
    QTest::newRow("text missing") << u"srt"_s << false;
    QTest::newRow("subtitles missing") << u"txt"_s << false;
}

void TestTemplateCommands::transcribeReportsBothTranscripts()
{
    QFETCH(QString, extensions);
    QFETCH(bool, reported);
    const QString bin = m_scratch.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(writeStandInWhisper(bin));
    for (const QString &extension : {u"srt"_s, u"txt"_s})
        QFile::remove(shadowPath(u"landscape."_s + extension));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, bin + u':' + environment.value(u"PATH"_s));
    environment.insert(u"STAND_IN_ARGUMENTS"_s, m_scratch.filePath(u"whisper-arguments.json"_s));
    environment.insert(u"STAND_IN_EXTENSIONS"_s, extensions);
    // The model and the line limits are the template's defaults.
    const ToolRunResult result =
        run(*TaskTemplate::named(u"Transcribe"_s), {{u"cs_input_file"_s, m_landscape}}, environment);

    if (reported) {
        QVERIFY2(result.exitCode == 0, result.standardError.constData());
        QCOMPARE(lastLineObject(result.standardOutput),
                 (QJsonObject{{u"cs_transcript_srt"_s, shadowPath(u"landscape.srt"_s)},
                              {u"cs_transcript_txt"_s, shadowPath(u"landscape.txt"_s)}}));
    } else {
        QVERIFY(result.exitCode != 0);
        QVERIFY(!result.standardOutput.contains("cs_transcript"));
    }
}

void TestTemplateCommands::spotifyImportTakesCredentialsFromEnvironment()
{
    const TaskTemplate spotify = *TaskTemplate::named(u"Import from Spotify"_s);
    QVERIFY(!spotify.commandTemplate().contains(u"{{spotifyClient"_s));

    QByteArray tokenAuthorization, tokenBody, trackAuthorization;
    QString trackId;
    QHttpServer peer;
    peer.route(u"/api/token"_s, QHttpServerRequest::Method::Post, [&](const QHttpServerRequest &request) {
        tokenAuthorization = request.value("Authorization");
        tokenBody = request.body();
        return QHttpServerResponse(QJsonObject{{u"access_token"_s, u"token-7"_s}, {u"token_type"_s, u"Bearer"_s},
                                               {u"expires_in"_s, 3600}});
    });
    peer.route(u"/v1/tracks/<arg>"_s, [&](const QString &id, const QHttpServerRequest &request) {
        trackId = id;
        trackAuthorization = request.value("Authorization");
        return QHttpServerResponse(QJsonObject{
            {u"name"_s, u"Song"_s},
            {u"artists"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}}, QJsonObject{{u"name"_s, u"B"_s}}}},
            {u"album"_s, QJsonObject{{u"name"_s, u"LP"_s}}}});
    });
    const quint16 port = peer.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);

    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    const QString secret = u"s3cr'et \"$HOME\""_s;
    QProcessEnvironment environment = withoutProxies();
    environment.insert(u"CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL"_s, base);
    environment.insert(u"CLIPSTEAD_SPOTIFY_API_BASE_URL"_s, base);
    for (const BuiltinTemplates::SettingsVariable &variable : BuiltinTemplates::commandVariables) {
        QVERIFY(spotify.commandTemplate().contains(variable.name));
        environment.insert(variable.name, variable.settingsKey == u"spotifyClientSecret"_s ? secret : u"client-1"_s);
    }

    const ToolRunResult result = run(spotify, {{u"cs_uri"_s, u"https://open.spotify.com/track/TRACK42?si=x"_s}},
                                     environment);
    QVERIFY2(result.exitCode == 0, result.standardOutput.constData());
    QCOMPARE(lastLineObject(result.standardOutput),
             (QJsonObject{{u"cs_artist"_s, u"A, B"_s}, {u"cs_track"_s, u"Song"_s}, {u"cs_album"_s, u"LP"_s}}));
    QCOMPARE(tokenAuthorization, "Basic " + (u"client-1:"_s + secret).toUtf8().toBase64());
    QCOMPARE(tokenBody, QByteArray("grant_type=client_credentials"));
    QCOMPARE(trackId, u"TRACK42"_s);
    QCOMPARE(trackAuthorization, QByteArray("Bearer token-7"));
}

void TestTemplateCommands::spotifyImportFailureFailsTheCommand()
{
    QHttpServer peer;
    peer.route(u"/api/token"_s, QHttpServerRequest::Method::Post, [] {
        return QHttpServerResponse(QJsonObject{{u"error"_s, u"invalid_client"_s}},
                                   QHttpServerResponder::StatusCode::BadRequest);
    });
    const quint16 port = peer.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);
    QProcessEnvironment environment = withoutProxies();
    environment.insert(u"CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL"_s, u"http://127.0.0.1:%1"_s.arg(port));

    const ToolRunResult result = run(*TaskTemplate::named(u"Import from Spotify"_s),
                                     {{u"cs_uri"_s, u"https://open.spotify.com/track/TRACK42"_s}}, environment);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(lastLineObject(result.standardOutput).value(u"error"_s).toString().contains(u"400"_s));
}

QTEST_GUILESS_MAIN(TestTemplateCommands)
#include "tst_templatecommands.moc"
