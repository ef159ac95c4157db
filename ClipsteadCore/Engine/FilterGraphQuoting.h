#pragma once

#include <QString>

#include <optional>

// Writing text (a title, a file path, a style) into an ffmpeg filter graph so that the filter receives
// exactly that text. ffmpeg reads the graph twice: the graph parser cuts it into filters at "," ";" "[" "]",
// then each filter cuts its arguments into options at ":". Each reading takes away one level of quotes
// ('...') and backslash escapes, so the text is escaped for the option first and for the graph around it.
// The shell level is the command line's own (ShellQuoting).
namespace FilterGraphQuoting {

// A whole option value: "text='…'". Text without \ ' : keeps its form exactly, between quotes.
QString quoted(const QString &text);

// Text for a place between the quotes of an option value that a command template writes itself, as in
// "filename='{{…}}'". Text without \ ' : is written unchanged.
QString escapedForQuotes(const QString &text);

// Numbers and colours go into the graph as they stand, so they are checked instead of escaped: nothing in
// them may be read as the graph's or an option's syntax.

// The number a text holds when it is an optional sign, ASCII digits and an optional fraction ("16", "-23",
// "0.5", ".5"), and nothing else; absent for any other text.
std::optional<double> decimalNumber(const QString &text);

// True for a colour as ffmpeg names it: a name of ASCII letters ("lime"), "#rrggbb" or "0xrrggbb".
bool isColour(const QString &text);

}
