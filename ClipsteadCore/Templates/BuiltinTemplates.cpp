/*
 * Builds the built-in task templates: make() returns them as one list, and spotifyImportCommand()
 * supplies the one command too long to write inline. Each TaskTemplate is given a name, a
 * description, default properties as JSON text, a shell command with {{key}} placeholders, a form
 * description as JSON text, a native action name or nullopt, a role, an icon name and a boolean.
 * In this list every template with a native action has an empty command, and every other one has a
 * command. Pieces shared by several commands are built once at the top of make().
 */
#include "ClipsteadCore/Templates/BuiltinTemplates.h"

#include "ClipsteadCore/Engine/VideoEncoding.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// The texts are raw literals delimited by "~~" because some of them contain )" themselves; the form
// descriptions and default properties are stored as written (member order and spacing are part of them),
// never rebuilt through a JSON object.
//
// Where the Linux texts differ from the macOS edition's:
//   Convert to H.264, Resize to 720p (first)  h264_videotoolbox -> libx264 (VideoEncoding::h264Encoder, which
//                                             an exact trim's codec options use as well)
//   Resize to 720p (both)                     scale=-1:720 -> scale=-2:720: an odd width from a portrait
//                                             source (405x720) is refused by the H.264 encoders
//   Listen to YouTube Music                   open -> setsid -w xdg-open: the browser it may start runs in a
//                                             session of its own, as open leaves it to the system, so the end
//                                             of the task's process group does not close it
//   Import from Spotify                       the credentials come from CLIPSTEAD_SPOTIFY_CLIENT_ID and
//                                             CLIPSTEAD_SPOTIFY_CLIENT_SECRET (see commandVariables) instead of
//                                             {{spotifyClientID}} and {{spotifyClientSecret}} in the command; a
//                                             failure exits with status 1 after printing its "error" object, so
//                                             the task fails instead of completing; the two Spotify hosts can
//                                             be replaced through CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL and
//                                             CLIPSTEAD_SPOTIFY_API_BASE_URL, under the same address rule as
//                                             every other service address
//   Top and Tail                              an empty start trims from 0: "-ss" is left out, since ffmpeg
//                                             refuses "-ss" followed by nothing, and "-ss 0" on copied streams
//                                             drops the video up to the second keyframe
//   Extract Thumbnail                         removes an earlier thumbnail first and reports the file as
//                                             cs_thumb_path only when ffmpeg wrote it (it writes none, and
//                                             succeeds, for an input shorter than the one-second seek); without
//                                             one it reports an empty cs_thumb_path and still succeeds
//   Transcribe, Extract Thumbnail,            print their result object with python3's JSON writer instead of
//   Publish to Folder, Publish as MP3         echo, whose shell-escaped text misreads a path holding a
//                                             backslash or a control character
//   Import from Local File,                   "--" ends the options before the source, so a source that begins
//   Import from YouTube                       with "-" is never read as one (xdg-open knows no "--", and refuses
//                                             any argument that begins with "-")
//   Import from YouTube                       yt-dlp is given only the output file's name, with "%" doubled: it
//                                             reads "%(...)s", "$VAR" and "~" in its output path, and the
//                                             command runs in the shadow folder
//   Convert to H.264, Transcribe,             descriptions name the Linux tools instead of VideoToolbox, MLX
//   Upscale Video                             and Metal
// Transcribe and Upscale Video keep mlx_whisper's and fx-upscale's command lines; on Linux the whisperPath
// and fxUpscalePath settings point at the adapters clipstead-mlx-whisper and clipstead-fx-upscale.

namespace BuiltinTemplates {

namespace {

// Lines of a Python program, kept apart because most end in a blank that an editor could strip.
QString spotifyImportCommand()
{
    // The lines are joined with newlines into one Python program, passed to python3 -c inside
    // double quotes. The indented lines form the function body and its try block, and the last
    // line closes the quote and passes {{cs_uri}} as sys.argv[1]. The track id is the text after
    // "/track/" up to any "?", so a URL without "/track/" raises inside the try. Success prints
    // cs_artist (artists joined by ", "), cs_track and cs_album ("Unknown" when absent) as JSON.
    // Any exception prints an "error" object and exits 1. Missing credential variables are passed
    // as empty strings.
    return (QStringList()
            << uR"~~(python3 -c "import sys, json, urllib.request, base64, os; )~~"_s
            << uR"~~(def get_metadata(cid, sec, url): )~~"_s
            << uR"~~(    try: )~~"_s
            << uR"~~(        auth = base64.b64encode(f'{cid}:{sec}'.encode()).decode(); )~~"_s
            << uR"~~(        req = urllib.request.Request(os.environ.get('CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL', 'https://accounts.spotify.com') + '/api/token', data=b'grant_type=client_credentials', headers={'Authorization': f'Basic {auth}'}); )~~"_s
            << uR"~~(        with urllib.request.urlopen(req) as f: token = json.load(f)['access_token']; )~~"_s
            << uR"~~(        tid = url.split('/track/')[1].split('?')[0]; )~~"_s
            << uR"~~(        req = urllib.request.Request(os.environ.get('CLIPSTEAD_SPOTIFY_API_BASE_URL', 'https://api.spotify.com') + f'/v1/tracks/{tid}', headers={'Authorization': f'Bearer {token}'}); )~~"_s
            << uR"~~(        with urllib.request.urlopen(req) as f: )~~"_s
            << uR"~~(            d = json.load(f); )~~"_s
            << uR"~~(            a = ', '.join([artist['name'] for artist in d['artists']]); )~~"_s
            << uR"~~(            t = d['name']; )~~"_s
            << uR"~~(            album = d.get('album', {}).get('name', 'Unknown'); )~~"_s
            << uR"~~(            print(json.dumps({'cs_artist': a, 'cs_track': t, 'cs_album': album})); )~~"_s
            << uR"~~(    except Exception as e: print(json.dumps({'error': str(e)})); sys.exit(1) )~~"_s
            << uR"~~(get_metadata(os.environ.get('CLIPSTEAD_SPOTIFY_CLIENT_ID', ''), os.environ.get('CLIPSTEAD_SPOTIFY_CLIENT_SECRET', ''), sys.argv[1])" "{{cs_uri}}")~~"_s)
        .join(u'\n');
}

}

// Returns 34 templates in the order of the numbered comments, as a new list on each call. Names
// are not unique: "Resize to 720p" appears twice, once as a 2500k re-encode with the H.264 encoder
// and AAC audio, and once as a rescale that copies the audio.
QList<TaskTemplate> make()
{
    // The encoder name is spliced between literal pieces of commands 6 and 7. printResult takes
    // its arguments as key, value, key, value. For cs_thumb_path "/p/a_thumb.jpg", sys.argv[1::2]
    // is ["cs_thumb_path"] and sys.argv[2::2] is ["/p/a_thumb.jpg"], so it prints
    // {"cs_thumb_path": "/p/a_thumb.jpg"}; zip drops a key left without a value. In
    // portraitClipCommand, cs_reframe_filter and cs_progress_bar_filter sit directly before the
    // next filter, with no comma written between them.
    const QString h264Encoder = VideoEncoding::h264Encoder;
    // Prints its arguments, taken as pairs of a key and a value, as one JSON object.
    const QString printResult =
        uR"~~(python3 -c 'import json, sys; print(json.dumps(dict(zip(sys.argv[1::2], sys.argv[2::2]))))')~~"_s;
    // "Generate Short Form Output" and "Viral Portrait Clip (All-in-One)" render alike; only their forms differ.
    const QString portraitClipCommand =
        uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -vf "{{cs_reframe_filter}}{{cs_banner_filters}},{{cs_progress_bar_filter}}subtitles=filename='{{cs_transcript_srt}}':force_style='PlayResY=1080,FontName={{font_name}},FontSize=48,PrimaryColour=&H00FFFFFF,Alignment=2,MarginV=220,BorderStyle=1'" -c:a copy "{{cs_shadow_file}}")~~"_s;
    // Steps are chained with &&, so a failing step ends the command with that step's status.
    // Transcribe prints its result only when both the .srt and the .txt exist, and the publishing
    // templates print the destination only after mkdir -p and the copy or encode succeed. In Top
    // and Tail, ${trim_start:+-ss "$trim_start"} becomes -ss "00:00:05" for a start of 00:00:05
    // and nothing for an empty one. YouTube Search takes the last line yt-dlp prints as the id and
    // returns an empty cs_uri when there is none. Templates 27 and 28 differ in defaults only by
    // zoom_factor.
    return {
        // 1
        TaskTemplate(u"Import from Local File"_s,
                     u"Copies a local file into the project shadow folder to preserve the original."_s,
                     u"{}"_s,
                     uR"~~(cp -- "{{cs_uri_path}}" "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Import File","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Source, u"square.and.arrow.down"_s, false),
        // 2
        TaskTemplate(u"Import from YouTube"_s,
                     u"Downloads a video from YouTube at the highest available resolution."_s,
                     u"{}"_s,
                     uR"~~({{ytDlpPath}} -f "bestvideo+bestaudio/best" --merge-output-format mp4 --ffmpeg-location "{{ffmpegPath}}" {{use_cookies}} --sleep-requests 2 -o "$(basename -- "{{cs_shadow_file}}" | sed 's/%/%%/g')" -- "{{cs_uri}}" 2>&1)~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Download Video","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Source, u"arrow.down.circle"_s, false),
        // 3
        TaskTemplate(u"Import from Spotify"_s,
                     u"Fetches artist and track info using your Spotify API credentials."_s,
                     u"{}"_s,
                     spotifyImportCommand(),
                     uR"~~({"components":[{"type":"textField","label":"Spotify URL","key":"cs_uri"},{"type":"textField","label":"Artist","key":"cs_artist"},{"type":"textField","label":"Track","key":"cs_track"},{"type":"textField","label":"Album","key":"cs_album"},{"type":"button","label":"Fetch Info","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Source, u"music.note.list"_s, true),
        // 4
        TaskTemplate(u"YouTube Search"_s,
                     u"Searches YouTube for a track and album and returns the best matching video URL."_s,
                     uR"~~({"cs_artist": "", "cs_track": "", "cs_album": "", "cs_uri": "", "use_cookies": ""})~~"_s,
                     uR"~~({{ytDlpPath}} --quiet {{use_cookies}} "ytsearch1:{{cs_artist}} {{cs_track}} {{cs_album}}" --print id | python3 -c "import sys, json; tid=sys.stdin.read().strip().split('\n')[-1]; print(json.dumps({'cs_uri': 'https://www.youtube.com/watch?v=' + tid if tid else '', 'cs_artist': sys.argv[1], 'cs_track': sys.argv[2], 'cs_album': sys.argv[3]}))" "{{cs_artist}}" "{{cs_track}}" "{{cs_album}}")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Artist","key":"cs_artist"},{"type":"textField","label":"Track","key":"cs_track"},{"type":"textField","label":"Album","key":"cs_album"},{"type":"textField","label":"Passthrough URL","key":"cs_uri"},{"type":"button","label":"Search YouTube","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Source, u"magnifyingglass"_s, true),
        // 5
        TaskTemplate(u"Get Metadata"_s,
                     u"Retrieves detailed technical information about the media file."_s,
                     u"{}"_s,
                     uR"~~({{ffprobePath}} -v quiet -print_format json -show_streams "{{cs_input_file}}" | python3 -c "import sys, json; data = json.load(sys.stdin); video = next((s for s in data.get('streams', []) if s.get('codec_type') == 'video'), {}); print(json.dumps({'cs_width': video.get('width', 0), 'cs_height': video.get('height', 0)}))")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Get Metadata","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Meta, u"info.circle"_s, false),
        // 6
        TaskTemplate(u"Convert to H.264"_s,
                     u"Transcodes video to H.264 with the x264 encoder."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -hwaccel auto -i "{{cs_input_file}}" -c:v )~~"_s + h264Encoder
                         + uR"~~( -b:v 8000k -c:a aac -b:a 128k "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Transcode to H.264","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"film"_s, false),
        // 7
        TaskTemplate(u"Resize to 720p"_s,
                     u"Creates a fast 720p H.264 video for smooth trimming and previewing."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -hwaccel auto -i "{{cs_input_file}}" -vf scale=-2:720 -c:v )~~"_s + h264Encoder
                         + uR"~~( -b:v 2500k -c:a aac -b:a 128k "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Create Proxy","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"rectangle.stack"_s, false),
        // 8
        TaskTemplate(u"Identify Trim Points"_s,
                     u"Visually mark the start and end points for the video."_s,
                     u"{}"_s,
                     QString(),
                     uR"~~({"components":[{"type":"videoTrimmer","label":"Visual Trimmer","key":"trimmer"}]})~~"_s,
                     u"validate_trim_points"_s, TaskRole::Meta, u"scissors"_s, false),
        // 9
        TaskTemplate(u"Top and Tail"_s,
                     u"Clips off the beginning and end of a media file. Use Exact Trim to avoid blank frames."_s,
                     uR"~~({"exact_trim": "true"})~~"_s,
                     uR"~~(trim_start={{cs_start}}; {{ffmpegPath}} -y -i "{{cs_input_file}}" ${trim_start:+-ss "$trim_start"} {{cs_end_flag}} {{cs_end}} {{cs_trim_codec}} "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Start Timestamp","key":"cs_start"},{"type":"textField","label":"End Timestamp","key":"cs_end"},{"type":"toggle","label":"Exact Trim","key":"exact_trim","onValue":"true","offValue":""},{"type":"button","label":"Execute Top & Tail","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"arrow.left.and.right.righttriangle.left.righttriangle.right"_s, false),
        // 10
        TaskTemplate(u"Transcribe"_s,
                     u"AI Transcription using OpenAI Whisper."_s,
                     uR"~~({"cs_shadow_ext": "mp4", "model": "mlx-community/whisper-medium", "max_line_width": "30", "max_line_count": "1", "_finder_key": "cs_transcript_srt"})~~"_s,
                     uR"~~({{whisperPath}} "{{cs_input_file}}" --model {{model}} --language en --output-format all --word-timestamps True --max-line-width {{max_line_width}} --max-line-count {{max_line_count}} --output-dir "{{shadowFolderPath}}" && [ -f "{{shadowFolderPath}}/{{cs_input_name}}.srt" ] && [ -f "{{shadowFolderPath}}/{{cs_input_name}}.txt" ] && )~~"_s
                         + printResult
                         + uR"~~( cs_transcript_srt "{{shadowFolderPath}}/{{cs_input_name}}.srt" cs_transcript_txt "{{shadowFolderPath}}/{{cs_input_name}}.txt")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Model","key":"model"},{"type":"textField","label":"Max Line Width","key":"max_line_width"},{"type":"textField","label":"Max Line Count","key":"max_line_count"},{"type":"button","label":"Transcribe Audio","key":"execute_btn","action":"execute"},{"type":"textPreview","label":"Full Transcript","key":"cs_transcript_txt"}]})~~"_s,
                     std::nullopt, TaskRole::Meta, u"waveform"_s, false),
        // 11
        TaskTemplate(u"Summarize with Gemini"_s,
                     u"Uses Google Gemini 2.5 Flash to generate a concise summary of the transcript."_s,
                     uR"~~({"cs_summary_context": "Host of Velmora, Wrenfield", "cs_use_context": "true"})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"textField","label":"Context/Host Info","key":"cs_summary_context"},{"type":"toggle","label":"Use Specialized Context","key":"cs_use_context"},{"type":"button","label":"Generate Summary","key":"execute_btn","action":"execute"},{"type":"text","label":"Summary Output","key":"cs_summary"}]})~~"_s,
                     u"gemini_summarize"_s, TaskRole::Meta, u"sparkles"_s, false),
        // 12
        TaskTemplate(u"Summarize with Grok"_s,
                     u"Uses X.ai Grok to generate a concise summary of the transcript. Parallel alternative to Gemini."_s,
                     u"{}"_s,
                     QString(),
                     uR"~~({"components":[{"type":"button","label":"Generate Grok Summary","key":"execute_btn","action":"execute"},{"type":"text","label":"Grok Summary Output","key":"cs_summary"}]})~~"_s,
                     u"grok_summarize"_s, TaskRole::Meta, u"brain"_s, false),
        // 13
        TaskTemplate(u"YouTube Chapters with Gemini"_s,
                     u"Generates YouTube chapters with clear titles from an SRT transcript using Google Gemini."_s,
                     u"{}"_s,
                     QString(),
                     uR"~~({"components":[{"type":"button","label":"Generate Chapters","key":"execute_btn","action":"execute"},{"type":"text","label":"YouTube Chapters","key":"cs_chapters"}]})~~"_s,
                     u"gemini_chapters"_s, TaskRole::Meta, u"list.bullet.indent"_s, false),
        // 14
        TaskTemplate(u"Normalize Audio"_s,
                     u"Normalizes the audio level using ffmpeg. Video is passed through (no re-encoding)."_s,
                     uR"~~({"normalization_level": "-23"})~~"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -filter:a loudnorm=I={{normalization_level}} -c:v copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Normalization Level","key":"normalization_level"},{"type":"button","label":"Normalize","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"speaker.wave.3"_s, false),
        // 15
        TaskTemplate(u"Remove Audio"_s,
                     u"Removes all audio tracks from a video file."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -an -vcodec copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Remove Audio","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"speaker.slash"_s, false),
        // 16
        TaskTemplate(u"Convert to Mono"_s,
                     u"Downmixes audio to mono. Video is passed through (no re-encoding)."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -ac 1 -c:v copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Convert to Mono","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"square.dashed"_s, false),
        // 17
        TaskTemplate(u"Extract Thumbnail"_s,
                     u"Saves a frame as a JPEG to the shadow folder without breaking the pipeline."_s,
                     uR"~~({"cs_shadow_ext": "jpg", "_finder_key": "cs_thumb_path"})~~"_s,
                     uR"~~(rm -f "{{shadowFolderPath}}/{{cs_input_name}}_thumb.jpg" && {{ffmpegPath}} -y -hwaccel auto -i "{{cs_input_file}}" -ss 00:00:01 -frames:v 1 -q:v 2 "{{shadowFolderPath}}/{{cs_input_name}}_thumb.jpg" && if [ -f "{{shadowFolderPath}}/{{cs_input_name}}_thumb.jpg" ]; then )~~"_s
                         + printResult
                         + uR"~~( cs_thumb_path "{{shadowFolderPath}}/{{cs_input_name}}_thumb.jpg"; else )~~"_s
                         + printResult + uR"~~( cs_thumb_path ""; fi)~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Save Thumbnail","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Meta, u"photo"_s, false),
        // 18
        TaskTemplate(u"Find AI Thumbnail"_s,
                     u"Uses Gemini to find the best thumbnail between specific timestamps."_s,
                     uR"~~({"cs_start_time": "00:01:00", "cs_max_search_sec": "300", "cs_sample_rate": "2", "_finder_key": "cs_thumb_path"})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"textField","label":"Start Time","key":"cs_start_time"},{"type":"textField","label":"Max Search (sec)","key":"cs_max_search_sec"},{"type":"textField","label":"Sample Every (sec)","key":"cs_sample_rate"},{"type":"button","label":"Find Best Thumbnail","key":"execute_btn","action":"execute"},{"type":"text","label":"Status","key":"cs_thumb_status"},{"type":"thumbnailPicker","label":"Winner Selection","key":"thumb_picker"}]})~~"_s,
                     u"gemini_find_thumbnail"_s, TaskRole::Meta, u"sparkles.rectangle.stack"_s, false),
        // 19
        TaskTemplate(u"AI Clips"_s,
                     u"Identifies clips from the transcript and context."_s,
                     u"{}"_s,
                     QString(),
                     uR"~~({"components":[{"type":"button","label":"Identify Clips","key":"execute_btn","action":"execute"},{"type":"clipsList","label":"Discovered Clips","key":"cs_clips"}]})~~"_s,
                     u"gemini_find_clips"_s, TaskRole::Meta, u"video.badge.plus"_s, false),
        // 20
        TaskTemplate(u"Resize to 720p"_s,
                     u"Scales the video to 720p height while maintaining aspect ratio."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -vf scale=-2:720 -c:a copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Scale to 720p","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"arrow.up.left.and.down.right.and.arrow.up.right.and.down.left"_s, false),
        // 21
        TaskTemplate(u"Convert to GIF"_s,
                     u"Converts the video into an animated GIF at 10 fps."_s,
                     uR"~~({"cs_shadow_ext": "gif", "_finder_key": "cs_shadow_file"})~~"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -vf "fps=10,scale=480:-1:flags=lanczos" "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Create GIF","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"square.and.arrow.up.on.square"_s, false),
        // 22
        TaskTemplate(u"Reverse Video"_s,
                     u"Reverses both the video and audio streams so it plays backwards."_s,
                     u"{}"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -vf reverse -af areverse "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"button","label":"Reverse Video","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"backward.frame"_s, false),
        // 23
        TaskTemplate(u"Listen to YouTube Music"_s,
                     u"Opens the YouTube URL in your default browser for listening."_s,
                     uR"~~({"cs_uri": ""})~~"_s,
                     uR"~~(setsid -w xdg-open "{{cs_uri}}")~~"_s,
                     uR"~~({"components":[{"type":"toggle","label":"Disable Task","key":"is_disabled","onValue":"true","offValue":""},{"type":"textField","label":"YouTube URL","key":"cs_uri"},{"type":"button","label":"Listen","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Sink, u"play.rectangle"_s, true),
        // 24
        TaskTemplate(u"Set MP3 Metadata"_s,
                     u"Applies ID3 tags (Artist, Album, Title) to an MP3 file using cs_ properties."_s,
                     uR"~~({"cs_shadow_ext": "mp3"})~~"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -metadata artist="{{cs_artist}}" -metadata album="{{cs_album}}" -metadata title="{{cs_track}}" -c copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Artist","key":"cs_artist"},{"type":"textField","label":"Track Title","key":"cs_track"},{"type":"textField","label":"Album","key":"cs_album"},{"type":"button","label":"Apply Metadata","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"tag"_s, false),
        // 25
        TaskTemplate(u"Burn-in Captions"_s,
                     u"Permanently burns subtitles and a branded headline into the video stream."_s,
                     uR"~~({"font_name": "Arial", "font_size": "18", "font_color": "&H00FFFFFF", "bar_opacity": "0.5", "bar_height_pct": "16", "margin_v": "5", "banner_text": "{{cs_job_name}}", "is_clip_top": "false", "cs_height": "1920", "_finder_key": "cs_shadow_file"})~~"_s,
                     uR"~~({{ffmpegPath}} -y -i "{{cs_input_file}}" -vf "{{cs_reframe_filter}}drawbox=y=0:color=black@{{bar_opacity}}:width=iw:height=ih*{{bar_height_pct}}/100:t=fill,{{cs_banner_filters}},drawbox=y=ih-ih*{{bar_height_pct}}/100:color=black@{{bar_opacity}}:width=iw:height=ih*{{bar_height_pct}}/100:t=fill,subtitles=filename='{{cs_transcript_srt}}':force_style='FontName={{font_name}},FontSize={{font_size}},PrimaryColour={{font_color}},Alignment=2,MarginV={{margin_v}},BorderStyle=1'" -c:a copy "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"toggle","label":"[CLIP TOP]","key":"is_clip_top"},{"type":"textField","label":"Video Height","key":"cs_height"},{"type":"textField","label":"SRT Path","key":"cs_transcript_srt"},{"type":"textField","label":"Banner Text","key":"banner_text"},{"type":"textField","label":"Font Name","key":"font_name"},{"type":"textField","label":"Font Size","key":"font_size"},{"type":"textField","label":"Text Color (ABGR Hex)","key":"font_color"},{"type":"textField","label":"Bar Opacity (0.0-1.0)","key":"bar_opacity"},{"type":"textField","label":"Bar Height (%)","key":"bar_height_pct"},{"type":"textField","label":"Text Height (Bottom Offset)","key":"margin_v"},{"type":"button","label":"Burn In Captions","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"captions.bubble"_s, false),
        // 26
        TaskTemplate(u"Auto-Center Speaker"_s,
                     u"AI-powered face detection to calculate the optimal 9:16 crop area for portrait videos."_s,
                     uR"~~({"zoom_factor": "1.0"})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"textField","label":"Face Zoom (1.0-2.0)","key":"zoom_factor"},{"type":"button","label":"Detect Speaker (Eye-Lock)","key":"autocrop_btn","action":"execute_native","nativeAction":"calculate_autocrop"},{"type":"text","label":"Calculated Filter","key":"cs_autocrop_filter"}]})~~"_s,
                     u"calculate_autocrop"_s, TaskRole::Meta, u"face.dashed"_s, false),
        // 27
        TaskTemplate(u"Generate Short Form Output"_s,
                     u"Renders the final 9:16 portrait video with branded headline, progress bar, and captions."_s,
                     uR"~~({"banner_text": "{{cs_job_name}}", "show_progress_bar": "true", "bar_pixel_height": "16", "bar_color": "lime", "bar_opacity": "0.8", "font_name": "Arial Bold", "font_size": "80", "margin_v": "10", "line_height": "1.2"})~~"_s,
                     portraitClipCommand,
                     uR"~~({"components":[{"type":"textField","label":"Headline Text","key":"banner_text"},{"type":"textField","label":"Line Height","key":"line_height"},{"type":"toggle","label":"Show Progress Bar","key":"show_progress_bar"},{"type":"textField","label":"Bar Color","key":"bar_color"},{"type":"textField","label":"Bar Height (px)","key":"bar_pixel_height"},{"type":"button","label":"Create Viral Clip","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"iphone.badge.play"_s, false),
        // 28
        TaskTemplate(u"Viral Portrait Clip (All-in-One)"_s,
                     u"Creates a high-impact 9:16 portrait clip. Includes both detection and rendering in one view."_s,
                     uR"~~({"banner_text": "{{cs_job_name}}", "show_progress_bar": "true", "bar_pixel_height": "16", "bar_color": "lime", "bar_opacity": "0.8", "font_name": "Arial Bold", "font_size": "80", "margin_v": "10", "zoom_factor": "1.0", "line_height": "1.2"})~~"_s,
                     portraitClipCommand,
                     uR"~~({"components":[{"type":"textField","label":"Headline Text","key":"banner_text"},{"type":"textField","label":"Line Height","key":"line_height"},{"type":"textField","label":"Face Zoom (1.0-2.0)","key":"zoom_factor"},{"type":"button","label":"Detect Speaker (Eye-Lock)","key":"autocrop_btn","action":"execute_native","nativeAction":"calculate_autocrop"},{"type":"toggle","label":"Show Progress Bar","key":"show_progress_bar"},{"type":"textField","label":"Bar Color","key":"bar_color"},{"type":"textField","label":"Bar Height (px)","key":"bar_pixel_height"},{"type":"button","label":"Create Viral Clip","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"iphone.motion"_s, false),
        // 29
        TaskTemplate(u"Upscale Video"_s,
                     u"Upscale video to 4K resolution using Lanczos scaling (ffmpeg)."_s,
                     uR"~~({"width": "3840", "height": "2160"})~~"_s,
                     uR"~~({{fxUpscalePath}} "{{cs_input_file}}" -w {{width}} -h {{height}} && mv "{{cs_input_base}} Upscaled.mp4" "{{cs_shadow_file}}")~~"_s,
                     uR"~~({"components":[{"type":"textField","label":"Target Width","key":"width"},{"type":"textField","label":"Target Height","key":"height"},{"type":"button","label":"Upscale Video","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Task, u"4k.tv"_s, false),
        // 30
        TaskTemplate(u"Publish to Folder"_s,
                     u"Copies the processed file to the global Publish folder automatically."_s,
                     uR"~~({"_finder_key": "cs_final_path"})~~"_s,
                     uR"~~(mkdir -p "{{publishFolderPath}}/{{cs_project_name}}" && cp "{{cs_input_file}}" "{{publishFolderPath}}/{{cs_project_name}}/{{cs_job_name}}_final.{{cs_input_ext}}" && )~~"_s
                         + printResult
                         + uR"~~( cs_final_path "{{publishFolderPath}}/{{cs_project_name}}/{{cs_job_name}}_final.{{cs_input_ext}}")~~"_s,
                     uR"~~({"components":[{"type":"toggle","label":"Disable Task","key":"is_disabled","onValue":"true","offValue":""},{"type":"button","label":"Publish to Final Folder","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Sink, u"square.and.arrow.up"_s, false),
        // 31
        TaskTemplate(u"Publish to YouTube"_s,
                     u"Uploads the final video to your default YouTube channel with AI-generated metadata."_s,
                     uR"~~({"privacy": "unlisted"})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"toggle","label":"Disable Task","key":"is_disabled","onValue":"true","offValue":""},{"type":"picker","label":"Privacy Status","key":"privacy","options":[{"label":"Public","value":"public"},{"label":"Unlisted","value":"unlisted"},{"label":"Private","value":"private"}]},{"type":"button","label":"Publish to YouTube","key":"execute_btn","action":"execute"}]})~~"_s,
                     u"publish_to_youtube"_s, TaskRole::Sink, u"play.rectangle.on.rectangle"_s, false),
        // 32
        TaskTemplate(u"Publish as MP3"_s,
                     u"Extracts audio and publishes it to the final folder. Non-polluting (passes original video forward)."_s,
                     uR"~~({"audio_bitrate": "192k", "cs_shadow_ext": "mp3", "_finder_key": "cs_final_audio_path"})~~"_s,
                     uR"~~(mkdir -p "{{publishFolderPath}}/{{cs_project_name}}" && {{ffmpegPath}} -y -i "{{cs_input_file}}" -vn -ab {{audio_bitrate}} -f mp3 "{{publishFolderPath}}/{{cs_project_name}}/{{cs_job_name}}_audio.mp3" && )~~"_s
                         + printResult
                         + uR"~~( cs_final_audio_path "{{publishFolderPath}}/{{cs_project_name}}/{{cs_job_name}}_audio.mp3")~~"_s,
                     uR"~~({"components":[{"type":"toggle","label":"Disable Task","key":"is_disabled","onValue":"true","offValue":""},{"type":"textField","label":"Bitrate","key":"audio_bitrate"},{"type":"button","label":"Export MP3","key":"execute_btn","action":"execute"}]})~~"_s,
                     std::nullopt, TaskRole::Sink, u"music.note"_s, false),
        // 33
        TaskTemplate(u"Transcript to Voice"_s,
                     u"Local TTS: Converts the transcript into state-of-the-art voice using Qwen3-TTS 1.7B (Local)."_s,
                     uR"~~({"cs_shadow_ext": "wav"})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"button","label":"Generate Local Voice (Qwen3)","key":"execute_btn","action":"execute"}]})~~"_s,
                     u"qwen_tts"_s, TaskRole::Task, u"mouth.fill"_s, false),
        // 34
        TaskTemplate(u"Clone my Voice"_s,
                     u"Zero-Shot cloning: Generates voice using your unique voice signature from a short sample (Qwen3-TTS)."_s,
                     uR"~~({"cs_shadow_ext": "wav", "cs_ref_text": ""})~~"_s,
                     QString(),
                     uR"~~({"components":[{"type":"filePicker","label":"Reference Voice Sample","key":"cs_ref_audio"},{"type":"textField","label":"Sample Transcript (Optional)","key":"cs_ref_text"},{"type":"button","label":"Clone & Generate","key":"execute_btn","action":"execute"}]})~~"_s,
                     u"qwen_tts"_s, TaskRole::Task, u"person.wave.2.fill"_s, false)
    };
}

}
