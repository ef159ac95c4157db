#pragma once

#include <QLatin1StringView>
#include <QString>

// Trim points as the task properties "cs_start" and "cs_end" hold them: time codes "HH:MM:SS.mmm". Times
// are whole milliseconds, the unit the media player reports and seeks in.
namespace TimeCode {

// The start of the video, and what the trimmer shows for a start never marked.
inline constexpr QLatin1StringView zero{"00:00:00.000"};

// "%02d:%02d:%02d.%03d" of the hours, minutes, seconds and milliseconds, with more digits when a field
// needs them ("100:00:00.000").
QString formatTime(qint64 milliseconds);

// The time a text stands for, leniently and never failing: exactly three ":"-separated pieces, hours and
// minutes each read as a whole C-notation number (0 when a piece is not one, a blank included); in the
// third piece "," counts as ".", the part before the first "." is the seconds and the part after it a
// number of milliseconds (so "01.5" is 1 s 5 ms, and only three digits read as the fraction they look
// like); further parts are ignored. No field is held to its usual range ("00:00:75.000" is 75 s). The
// sum is rounded to the nearest millisecond; any other shape, and a sum beyond what milliseconds can
// count, gives 0.
qint64 parseTime(const QString &text);

// True for a time code that every reader takes for the same time: "H:MM:SS" with one to four hour digits,
// minutes and seconds below 60, and optionally "." and exactly three digits of milliseconds. ffmpeg reads
// the digits after the point as a fraction and the trimmer as milliseconds, and ffmpeg refuses a ",",
// so other forms would cut one place and show another.
bool isUnambiguous(const QString &text);

}
