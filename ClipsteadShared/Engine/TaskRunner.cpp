#include "ClipsteadShared/Engine/TaskRunner.h"

#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Engine/FilterGraphQuoting.h"
#include "ClipsteadCore/Engine/ShellQuoting.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Engine/VideoEncoding.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Typography/FontResolver.h"
#include "ClipsteadCore/Typography/Typography.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Engine/CommandTooLongError.h"
#include "ClipsteadShared/Engine/FilterValueError.h"
#include "ClipsteadShared/Engine/UnsafePlaceholderError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <optional>

namespace {

const QString reservedPrefix = QStringLiteral("cs_");
const QString subtitleKey = QStringLiteral("cs_transcript_srt");
const QString missingSubtitleMessage =
    QStringLiteral("Subtitle file (SRT) is missing. Please run the Transcribe task first.");

// A value found in a value is expanded again, down to the third level: the template's own placeholders
// are the first.
constexpr int lastExpansionLevel = 3;

const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{([^}]+)\}\})"));
    return pattern;
}

// Keys whose values are parts of an ffmpeg filter chain.
bool isFilterKey(const QString &key)
{
    static const QStringList keys = QStringList() << QStringLiteral("cs_banner_filters")
                                                  << QStringLiteral("cs_reframe_filter")
                                                  << QStringLiteral("cs_progress_bar_filter");
    return keys.contains(key);
}

// Keys whose values the built-in templates write between the quotes of an ffmpeg filter option: the
// subtitle file and the captions' style.
bool isFilterOptionText(const QString &key)
{
    static const QStringList keys = QStringList()
        << subtitleKey << QStringLiteral("font_name") << QStringLiteral("font_size") << QStringLiteral("font_color")
        << QStringLiteral("margin_v");
    return keys.contains(key);
}

// Keys whose values the engine itself builds as command-line option text: unquoted, they split into their
// words as the templates expect.
bool isOptionFragment(const QString &key)
{
    static const QStringList keys = QStringList()
        << QStringLiteral("use_cookies") << QStringLiteral("cs_end_flag") << QStringLiteral("cs_trim_codec");
    return keys.contains(key) || isFilterKey(key);
}

// Pieces of filter graphs and option text the runner builds from checked inputs. They are never read from a
// property bag: a step's printed JSON lands in its task's bag and passes to the next task with the other
// "cs_" keys, and could otherwise put any filter or option there.
bool isComputedPiece(const QString &key)
{
    static const QStringList keys = QStringList()
        << QStringLiteral("cs_trim_codec") << QStringLiteral("cs_end_flag") << QStringLiteral("cs_wrapped_banner")
        << QStringLiteral("cs_banner_fontsize");
    return keys.contains(key) || isFilterKey(key);
}

// What a value that goes into a filter graph as it stands must be, and how the failure message says so.
struct FilterValueRule {
    bool (*accepts)(const QString &value);
    const char *requirement;
};

bool isNumberWithin(const QString &text, double lowest, double highest)
{
    const std::optional<double> number = FilterGraphQuoting::decimalNumber(text);
    return number && *number >= lowest && *number <= highest;
}

bool isPositiveNumber(const QString &text)
{
    const std::optional<double> number = FilterGraphQuoting::decimalNumber(text);
    return number && *number > 0;
}

// A colour of the captions' style: "&H" and the hexadecimal digits of alpha, blue, green and red.
bool isStyleColour(const QString &text)
{
    static const QRegularExpression colour(QStringLiteral(R"(\A&[Hh][0-9A-Fa-f]{1,8}\z)"));
    return colour.match(text).hasMatch();
}

// The crop the speaker autocrop writes: four whole numbers, or its fallback.
bool isAutocropFilter(const QString &text)
{
    static const QRegularExpression crop(QStringLiteral(R"(\Acrop=[0-9]+:[0-9]+:[0-9]+:[0-9]+\z)"));
    return text == VisionFrameFilter::fallbackCropFilter || crop.match(text).hasMatch();
}

const FilterValueRule *filterValueRule(const QString &key)
{
    static const QHash<QString, FilterValueRule> rules = {
        {QStringLiteral("bar_height_pct"),
         {[](const QString &text) {
              const std::optional<double> share = FilterGraphQuoting::decimalNumber(text);
              // The reframe divides by 100 less the share.
              return share && *share >= 0 && *share < 100;
          },
          "a number from 0 to below 100"}},
        {QStringLiteral("bar_opacity"), {[](const QString &text) { return isNumberWithin(text, 0, 1); },
                                         "a number from 0 to 1"}},
        {QStringLiteral("bar_pixel_height"), {&isPositiveNumber, "a number above 0"}},
        // The bar's opacity is a setting of its own, so the colour carries none.
        {QStringLiteral("bar_color"), {&FilterGraphQuoting::isColour, "a colour name, #rrggbb or 0xrrggbb"}},
        // The loudness target's range in ffmpeg's loudnorm.
        {QStringLiteral("normalization_level"), {[](const QString &text) { return isNumberWithin(text, -70, -5); },
                                                 "a number from -70 to -5"}},
        {QStringLiteral("cs_autocrop_filter"),
         {&isAutocropFilter, "the crop filter Auto-Center Speaker calculates"}},
        // The captions' style goes into the subtitles filter's force_style, which has no escape: each "," starts
        // another style setting and "=" gives it its value.
        {QStringLiteral("font_name"),
         {[](const QString &text) { return !text.contains(u',') && !text.contains(u'='); },
          "a font name without \",\" or \"=\""}},
        {QStringLiteral("font_size"), {&isPositiveNumber, "a number above 0"}},
        {QStringLiteral("font_color"), {&isStyleColour, "a colour written as &H and up to eight hexadecimal digits"}},
        {QStringLiteral("margin_v"),
         {[](const QString &text) { return FilterGraphQuoting::decimalNumber(text).has_value(); }, "a number"}},
    };
    const auto rule = rules.constFind(key);
    return rule != rules.constEnd() ? &rule.value() : nullptr;
}

// A number read from a property; text that is not a number, and the infinities and NaN, count as none, so
// every formula gets its default instead of a value that cannot be laid out or converted.
std::optional<double> finiteNumber(const QString &text)
{
    const std::optional<double> number = Numbers::parseDouble(text);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

ConsoleLogger &logger()
{
    return ConsoleLogger::shared();
}

class Resolver
{
public:
    // What the values are wanted for: a command also checks what it places in a filter graph as it stands,
    // and keeps within the longest command.
    enum class Use { lookUp, command };

    Resolver(const JobTask &task, const AppState &appState, const TaskPaths &settings, Use use = Use::lookUp)
        : m_task(task)
        , m_appState(appState)
        , m_settings(settings)
        , m_use(use)
    {
    }

    QString value(const QString &key) const
    {
        const QString found = lookUp(key);
        // Project and job names become folder and file names in the publish folder.
        if (key == QLatin1String("cs_project_name") || key == QLatin1String("cs_job_name"))
            return Paths::pathSafeName(found);
        return found;
    }

    QString expandedCommand() const
    {
        const QString commandTemplate = m_task.commandTemplate();
        QStringList keys;
        QList<ShellQuoting::Span> spans;
        qsizetype placeholdersLength = 0;
        for (const QRegularExpressionMatch &match : placeholderPattern().globalMatch(commandTemplate)) {
            keys.append(match.captured(1));
            spans.append({match.capturedStart(), match.capturedLength()});
            placeholdersLength += match.capturedLength();
        }
        const qsizetype ownTextLength = commandTemplate.size() - placeholdersLength;
        QStringList values = expandedValues(keys, 1, ownTextLength);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (isFilterOptionText(keys[i]))
                values[i] = FilterGraphQuoting::escapedForQuotes(values[i]);
            // An empty filter part would leave ",," (or a leading ",") in the chain, which ffmpeg refuses: the
            // comma that joins it to the next filter goes with it.
            const qsizetype end = spans[i].start + spans[i].length;
            if (values[i].isEmpty() && isFilterKey(keys[i]) && end < commandTemplate.size()
                && commandTemplate.at(end) == u',')
                ++spans[i].length;
        }
        qsizetype length = ownTextLength;
        const QString command = ShellQuoting::written(
            commandTemplate, spans, [&](qsizetype i, ShellQuoting::Context context) {
                const std::optional<QString> written =
                    ShellQuoting::quoted(values[i], context, isOptionFragment(keys[i]));
                if (!written)
                    throw UnsafePlaceholderError(keys[i], context);
                length += written->size();
                requireShortEnough(length);
                return *written;
            });
        // Characters beyond Latin take more than one byte each.
        requireShortEnough(command.toUtf8().size());
        return command;
    }

private:
    static void requireShortEnough(qsizetype length)
    {
        if (length > TaskRunner::longestCommand)
            throw CommandTooLongError();
    }

    // The expanded values of `keys` at `level`, worked out from the last to the first, the order their log
    // lines have always come in. Fails as soon as they and `ownTextLength` characters around them pass the
    // longest command: no character counts for less than a byte there.
    QStringList expandedValues(const QStringList &keys, int level, qsizetype ownTextLength) const
    {
        QStringList values(keys.size());
        qsizetype length = ownTextLength;
        for (qsizetype i = keys.size() - 1; i >= 0; --i) {
            values[i] = expandedValue(keys[i], level);
            length += values[i].size();
            requireShortEnough(length);
        }
        return values;
    }

    // The value of a placeholder at `level` of the expansion, before it is quoted for the shell. A key met
    // again at the same level gives the value already worked out, so a value that repeats placeholders
    // costs no more than the text it makes.
    QString expandedValue(const QString &key, int level) const
    {
        const std::pair<int, QString> memoKey{level, key};
        if (const auto known = m_expandedValues.constFind(memoKey); known != m_expandedValues.constEnd())
            return *known;
        QString found = value(key);
        if (key == subtitleKey && (found.isEmpty() || !QFileInfo::exists(found)))
            throw GeminiError::apiError(missingSubtitleMessage);
        if (!key.startsWith(reservedPrefix) && level < lastExpansionLevel)
            found = expandedPlaceholders(found, level + 1);
        requireFilterValue(key, found);
        m_expandedValues.insert(memoKey, found);
        return found;
    }

    // The placeholders inside a value. A secret setting stays unexpanded there: a value typed into a form or
    // stored with an item must not be able to pull a key into a command whose output shows it.
    QString expandedPlaceholders(const QString &text, int level) const
    {
        QStringList keys;
        QList<QRegularExpressionMatch> matches;
        qsizetype placeholdersLength = 0;
        for (const QRegularExpressionMatch &match : placeholderPattern().globalMatch(text)) {
            if (SettingsDefaults::isSecret(match.captured(1)))
                continue;
            matches.append(match);
            keys.append(match.captured(1));
            placeholdersLength += match.capturedLength();
        }
        const QStringList values = expandedValues(keys, level, text.size() - placeholdersLength);
        QString expanded;
        qsizetype copied = 0;
        for (qsizetype i = 0; i < matches.size(); ++i) {
            expanded.append(QStringView(text).mid(copied, matches[i].capturedStart() - copied)).append(values[i]);
            copied = matches[i].capturedEnd();
        }
        return expanded.append(QStringView(text).mid(copied));
    }

    // Fails unless `value` is what `key` must be, when a command's filter graph holds it as it stands.
    void requireFilterValue(const QString &key, const QString &value) const
    {
        if (m_use != Use::command)
            return;
        if (const FilterValueRule *rule = filterValueRule(key); rule && !rule->accepts(value))
            throw FilterValueError(key, QString::fromLatin1(rule->requirement));
    }

    QString lookUp(const QString &key) const
    {
        if (key.startsWith(u'_'))
            return taskProperty(key).value_or(QString());
        if (isComputedPiece(key))
            return reserved(key);
        if (const std::optional<QString> own = nonEmpty(taskProperty(key)))
            return *own;
        if (key.startsWith(reservedPrefix))
            return reserved(key);
        if (key == QLatin1String("margin_v"))
            return bottomOffset();
        const std::shared_ptr<Job> job = parentJob();
        if (!job)
            return m_settings.value(key);
        if (const std::optional<QString> fromJob = nonEmpty(job->property<QString>(key)))
            return *fromJob;
        if (const std::shared_ptr<Project> project = m_appState.project(*job)) {
            if (const std::optional<QString> fromProject = nonEmpty(project->property<QString>(key)))
                return *fromProject;
        }
        return m_settings.value(key);
    }

    static std::optional<QString> nonEmpty(const std::optional<QString> &text)
    {
        if (!text || text->isEmpty())
            return std::nullopt;
        return text;
    }

    std::optional<QString> taskProperty(const QString &key) const { return m_task.property<QString>(key); }

    std::shared_ptr<Job> parentJob() const { return m_appState.parentJob(m_task); }

    // The task's index in its job's list; none without a job.
    std::optional<qsizetype> position(const Job &job) const
    {
        const QList<std::shared_ptr<JobTask>> &tasks = job.tasks();
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (tasks[i]->id() == m_task.id())
                return i;
        }
        return std::nullopt;
    }

    QString jobProperty(const QString &key) const
    {
        const std::shared_ptr<Job> job = parentJob();
        return job ? job->property<QString>(key).value_or(QString()) : QString();
    }

    QString reserved(const QString &key) const
    {
        using Computed = QString (Resolver::*)() const;
        static const QHash<QString, Computed> computed = {
            {QStringLiteral("cs_input_file"), &Resolver::inputFile},
            {QStringLiteral("cs_shadow_file"), &Resolver::shadowFile},
            {QStringLiteral("cs_duration"), &Resolver::duration},
            {QStringLiteral("cs_duration_sec"), &Resolver::durationSeconds},
            {QStringLiteral("cs_job_name"), &Resolver::jobName},
            {QStringLiteral("cs_wrapped_banner"), &Resolver::wrappedBanner},
            {QStringLiteral("cs_banner_fontsize"), &Resolver::bannerFontSize},
            {QStringLiteral("cs_banner_filters"), &Resolver::bannerFilters},
            {QStringLiteral("cs_project_name"), &Resolver::projectName},
            {QStringLiteral("cs_uri_path"), &Resolver::uriPath},
            {QStringLiteral("cs_input_ext"), &Resolver::inputExtension},
            {QStringLiteral("cs_input_base"), &Resolver::inputBase},
            {QStringLiteral("cs_input_name"), &Resolver::inputName},
            {QStringLiteral("cs_transcript_txt"), &Resolver::transcriptText},
            {QStringLiteral("cs_transcript_srt"), &Resolver::transcriptSubtitles},
            {QStringLiteral("cs_end_flag"), &Resolver::endFlag},
            {QStringLiteral("cs_reframe_filter"), &Resolver::reframeFilter},
            {QStringLiteral("cs_progress_bar_filter"), &Resolver::progressBarFilter},
            {QStringLiteral("cs_trim_codec"), &Resolver::trimCodec},
        };
        const auto formula = computed.constFind(key);
        return formula != computed.constEnd() ? (this->*formula.value())() : sourceJobProperty(key);
    }

    // A reserved key the engine does not compute reaches a job's first task from the job itself, when that
    // task is the source of the job's media.
    QString sourceJobProperty(const QString &key) const
    {
        const std::shared_ptr<Job> job = parentJob();
        if (!job || position(*job) != 0 || m_task.role() != TaskRole::Source)
            return {};
        return nonEmpty(job->property<QString>(key)).value_or(QString());
    }

    // The input and output of a task follow from its place in its job; a task no job lists has neither.
    QString inputFile() const
    {
        const std::shared_ptr<Job> job = parentJob();
        const std::optional<qsizetype> index = job ? position(*job) : std::nullopt;
        if (!index)
            return sourceJobProperty(QStringLiteral("cs_input_file"));
        if (m_task.role() == TaskRole::Source || *index != 0)
            return {};
        if (const std::optional<QString> shadow = nonEmpty(job->property<QString>(QStringLiteral("cs_shadow_file"))))
            return *shadow;
        return nonEmpty(job->property<QString>(QStringLiteral("cs_input_file"))).value_or(QString());
    }

    QString shadowFile() const
    {
        const std::shared_ptr<Job> job = parentJob();
        if (!job || !position(*job))
            return sourceJobProperty(QStringLiteral("cs_shadow_file"));
        switch (m_task.role()) {
        case TaskRole::Sink:
        case TaskRole::Meta:
            return value(QStringLiteral("cs_input_file"));
        case TaskRole::Source:
        case TaskRole::Task:
            break;
        }
        if (m_task.commandTemplate().contains(QLatin1String("{{cs_shadow_file}}")))
            return newShadowFilePath();
        return m_task.role() == TaskRole::Source ? QString() : value(QStringLiteral("cs_input_file"));
    }

    // Named after the source, its import and the task, so a rerun writes over its own file and no other task's,
    // nor a file made from an earlier import.
    QString newShadowFilePath() const
    {
        const QString digestSource = value(QStringLiteral("cs_uri")) + value(TaskRunner::importIdKey)
                                     + m_task.id().toString(QUuid::WithoutBraces).toUpper();
        QString extension = value(QStringLiteral("cs_shadow_ext"));
        if (extension.isEmpty())
            extension = QStringLiteral("mp4");
        return TaskRunner::shadowFilePath(TaskRunner::shadowFileStem(digestSource) + u'.' + extension,
                                          m_settings.shadowFolderPath());
    }

    QString duration() const { return jobProperty(QStringLiteral("cs_duration")); }

    QString durationSeconds() const
    {
        const QString stored = jobProperty(QStringLiteral("cs_duration_sec"));
        if (!stored.isEmpty())
            return stored;
        return secondsOf(value(QStringLiteral("cs_duration")));
    }

    // "1:30" and "1:02:03" as minutes and hours; any other text as a plain number of seconds.
    static QString secondsOf(const QString &duration)
    {
        if (duration.isEmpty())
            return QStringLiteral("0");
        QList<double> parts;
        for (const QString &piece : duration.split(u':', Qt::SkipEmptyParts)) {
            if (const std::optional<double> number = finiteNumber(piece))
                parts.append(*number);
        }
        double seconds = 0;
        if (parts.size() == 2)
            seconds = parts[0] * 60 + parts[1];
        else if (parts.size() == 3)
            seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
        else
            seconds = finiteNumber(duration).value_or(0);
        return Numbers::formatWithFraction(std::isfinite(seconds) ? seconds : 0);
    }

    QString jobName() const
    {
        const std::shared_ptr<Job> job = parentJob();
        return job ? job->name() : QString();
    }

    QString projectName() const
    {
        const std::shared_ptr<Job> job = parentJob();
        const std::shared_ptr<Project> project = job ? m_appState.project(*job) : nullptr;
        return project ? project->name() : QString();
    }

    QString uriPath() const
    {
        const QString uri = value(QStringLiteral("cs_uri"));
        if (Text::isValidUrl(uri)) {
            const QUrl url(uri, QUrl::TolerantMode);
            if (url.isLocalFile())
                return url.path(QUrl::FullyDecoded);
        }
        return uri;
    }

    QString inputExtension() const { return Paths::pathExtension(value(QStringLiteral("cs_input_file"))); }

    QString inputBase() const
    {
        const QString input = value(QStringLiteral("cs_input_file"));
        return input.isEmpty() ? QString() : Paths::deletingPathExtension(input);
    }

    QString inputName() const
    {
        const QString input = value(QStringLiteral("cs_input_file"));
        return input.isEmpty() ? QString() : Paths::deletingPathExtension(Paths::lastPathComponent(input));
    }

    QString transcriptPath(const QString &extension) const
    {
        const QString name = value(QStringLiteral("cs_input_name"));
        return name.isEmpty() ? QString() : m_settings.shadowFolderPath() + u'/' + name + extension;
    }
    QString transcriptText() const { return transcriptPath(QStringLiteral(".txt")); }
    QString transcriptSubtitles() const { return transcriptPath(QStringLiteral(".srt")); }

    QString endFlag() const
    {
        return value(QStringLiteral("cs_end")).isEmpty() ? QString() : QStringLiteral("-to");
    }

    QString trimCodec() const
    {
        if (value(QStringLiteral("exact_trim")) != QLatin1String("true"))
            return QStringLiteral("-c copy");
        return QStringLiteral("-c:v ") + VideoEncoding::h264Encoder + QStringLiteral(" -b:v 8000k -c:a aac -b:a 128k");
    }

    // The subtitles' distance from the bottom: half the bottom bar, less half the font size.
    QString bottomOffset() const
    {
        constexpr double defaultBarShare = 0.18;
        constexpr double defaultHeight = 1920;
        constexpr double defaultHalfFontSize = 10;
        const std::optional<double> percent = finiteNumber(value(QStringLiteral("bar_height_pct")));
        const std::optional<double> fontSize = finiteNumber(value(QStringLiteral("font_size")));
        const double barShare = percent ? *percent / 100 : defaultBarShare;
        const double height = finiteNumber(value(QStringLiteral("cs_height"))).value_or(defaultHeight);
        const double halfFontSize = fontSize ? *fontSize * 0.5 : defaultHalfFontSize;
        std::optional<qint64> offset = Numbers::truncatedWholeNumber(barShare * height * 0.5 - halfFontSize);
        // Sizes too large for a whole number give the offset of the defaults.
        if (!offset)
            offset = Numbers::truncatedWholeNumber(defaultBarShare * defaultHeight * 0.5 - defaultHalfFontSize);
        return QString::number(*offset);
    }

    struct TitleLayout {
        Typography::LayoutResult result;
        QString fontName;
        double leading = 0;
    };

    TitleLayout titleLayout() const
    {
        QString text = value(QStringLiteral("banner_text"));
        const QLatin1String jobNamePlaceholder("{{cs_job_name}}");
        const QString name = jobName();
        // The headline goes into the command, so it is kept within the longest command before it is made.
        if (m_use == Use::command) {
            const qsizetype growth = text.count(jobNamePlaceholder) * (name.size() - jobNamePlaceholder.size());
            requireShortEnough(text.size() + growth);
        }
        text.replace(jobNamePlaceholder, name);
        const QString fontName = value(QStringLiteral("font_name"));
        const double leading = finiteNumber(value(QStringLiteral("line_height"))).value_or(1.2);

        const std::optional<double> sourceWidth = finiteNumber(value(QStringLiteral("cs_width")));
        const std::optional<double> sourceHeight = finiteNumber(value(QStringLiteral("cs_height")));
        // Nine sixteenths of the source width: the portrait frame cut from it.
        double width = sourceWidth ? *sourceWidth * 9 * 0.0625 : 2160;
        // The autocrop's own crop width is the frame the title is drawn in.
        static const QRegularExpression cropWidth(QStringLiteral("crop=([0-9]+)"));
        const QRegularExpressionMatch crop = cropWidth.match(value(QStringLiteral("cs_autocrop_filter")));
        if (crop.hasMatch()) {
            if (const std::optional<double> cropped = finiteNumber(crop.captured(0).mid(5)))
                width = *cropped;
        }
        const double heightBudget = sourceHeight ? *sourceHeight * 0.16 : 345.6;
        return {Typography::layout(text, fontName, 4, width, heightBudget, leading, 0.05), fontName, leading};
    }

    QString wrappedBanner() const { return titleLayout().result.wrappedText; }

    QString bannerFontSize() const { return QString::number(titleLayout().result.fontSize); }

    // One boxed drawtext filter per headline line, stacked around 15 % of the frame height.
    QString bannerFilters() const
    {
        const TitleLayout layout = titleLayout();
        const QString fontPath = FontResolver::shared().face(layout.fontName).filePath;
        const QStringList lines = layout.result.wrappedText.split(u'\r', Qt::SkipEmptyParts);
        const double lineHeight = layout.result.lineHeight;
        const QString fontSize = QString::number(layout.result.fontSize);
        QStringList filters;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const double y = double(i) * lineHeight - double(lines.size()) * lineHeight * 0.5 + lineHeight * 0.5;
            // The layout has already turned every apostrophe into a typographic one.
            filters << QStringLiteral("drawtext=text=") + FilterGraphQuoting::quoted(lines[i])
                    + QStringLiteral(":expansion=none:box=1:boxcolor=white@0.9:boxborderw=14:x=(w-text_w)/2:y=")
                    + QStringLiteral("(h*0.15+") + Numbers::formatWithFraction(y) + QStringLiteral("-text_h/2)")
                    + QStringLiteral(":fontcolor=black:fontsize=") + fontSize + QStringLiteral(":fontfile=")
                    + FilterGraphQuoting::quoted(fontPath);
        }
        logger().info(QStringLiteral("📐 PROOF - Professional Title Engine: Size=%1, Lines=%2, Leading=%3x")
                       .arg(fontSize)
                       .arg(lines.size())
                       .arg(Numbers::formatWithFraction(layout.leading)));
        return filters.join(u',');
    }

    QString reframeFilter() const
    {
        if (value(QStringLiteral("is_clip_top")) == QLatin1String("true")) {
            const QString shareKey = QStringLiteral("bar_height_pct");
            const QString share = value(shareKey);
            requireFilterValue(shareKey, share);
            return QStringLiteral("crop=iw:ih-ih*") + share + QStringLiteral("/100:0:ih*") + share
                + QStringLiteral("/100, pad=iw:ih*100/(100-") + share + QStringLiteral("):0:0:black, ");
        }
        const QString autocropKey = QStringLiteral("cs_autocrop_filter");
        const QString autocrop = value(autocropKey);
        if (!autocrop.isEmpty()) {
            requireFilterValue(autocropKey, autocrop);
            return autocrop + u',';
        }
        // The instruction is painted into the video rather than failing the task.
        logger().error(QStringLiteral("🛑 Video reframe failed: Missing centering information."));
        return QStringLiteral("drawtext=text=")
            + FilterGraphQuoting::quoted(QStringLiteral("ERROR: RUN AUTO-CENTER SPEAKER FIRST"))
            + QStringLiteral(":x=(w-text_w)/2:y=(h-text_h)/2:fontsize=48:fontcolor=red,");
    }

    // A bar along the bottom edge that grows from the left over the clip's duration.
    QString progressBarFilter() const
    {
        const QString shown = value(QStringLiteral("show_progress_bar"));
        if (!shown.isEmpty() && shown != QLatin1String("true")) {
            logger().info(QStringLiteral("📊 Progress Bar: Disabled via property."));
            return {};
        }
        const double duration = finiteNumber(value(QStringLiteral("cs_duration_sec"))).value_or(0);
        if (duration <= 0) {
            logger().info(QStringLiteral("📊 Progress Bar: Warning - duration is 0. Filter skipped."));
            return {};
        }
        const auto orDefault = [this](const char *key, const char *fallback) {
            const QString keyText = QString::fromLatin1(key);
            QString text = value(keyText);
            if (text.isEmpty())
                text = QString::fromLatin1(fallback);
            requireFilterValue(keyText, text);
            return text;
        };
        const QString color = orDefault("bar_color", "white");
        const QString pixels = orDefault("bar_pixel_height", "8");
        const QString opacity = orDefault("bar_opacity", "0.8");
        const QString seconds = Numbers::formatWithFraction(duration);
        logger().info(QStringLiteral("📊 Progress Bar: Enabled (%1, height:%2, opacity:%3, duration:%4)")
                       .arg(color, pixels, opacity, seconds));
        return QStringLiteral("split[main][bar_src];[bar_src]drawbox=x=0:y=0:w=iw:h=") + pixels
            + QStringLiteral(":color=") + color + u'@' + opacity
            + QStringLiteral(":t=fill[bar_box];[main][bar_box]overlay=x='-w+(w*t/") + seconds
            + QStringLiteral(")':y=H-") + pixels + QStringLiteral("-2,");
    }

    const JobTask &m_task;
    const AppState &m_appState;
    const TaskPaths &m_settings;
    const Use m_use;
    mutable QHash<std::pair<int, QString>, QString> m_expandedValues;
};

}

QString TaskRunner::resolveCommand(const JobTask &task, const AppState &appState, const TaskPaths &settings)
{
    const QString command = Resolver(task, appState, settings, Resolver::Use::command).expandedCommand();
    logger().info(QStringLiteral("⚡ FINAL COMMAND: ") + settings.maskingSecrets(command));
    return command;
}

QString TaskRunner::resolveValue(const QString &key, const JobTask &task, const AppState &appState,
                                 const TaskPaths &settings)
{
    return Resolver(task, appState, settings).value(key);
}

QString TaskRunner::shadowFileStem(const QString &digestSource)
{
    return QStringLiteral("shadow_") + Text::md5(digestSource).left(12);
}

QString TaskRunner::shadowFilePath(const QString &fileName, const QString &folder)
{
    const QString absoluteFolder = folder.isEmpty()                 ? QDir::currentPath()
                                   : QDir::isAbsolutePath(folder) ? folder
                                                                  : QDir::current().filePath(folder);
    QDir().mkpath(absoluteFolder);
    return Paths::appendingPathComponent(absoluteFolder, fileName);
}
