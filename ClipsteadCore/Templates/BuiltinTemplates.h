#pragma once

#include "ClipsteadCore/Templates/TaskTemplate.h"

#include <QLatin1StringView>
#include <QList>

// The built-in template catalogue's content.
namespace BuiltinTemplates {

// A variable of a child's environment that carries the value of a settings key. "Import from Spotify" reads
// the Spotify credentials from these instead of having them written into its command line, where the log,
// the command preview and the process list would show the secret.
struct SettingsVariable
{
    QLatin1StringView name;
    QLatin1StringView settingsKey;
};

// Whoever starts a command whose text names one of these variables puts the setting's value into that
// child's environment under the variable's name.
inline constexpr SettingsVariable commandVariables[] = {
    {QLatin1StringView("CLIPSTEAD_SPOTIFY_CLIENT_ID"), QLatin1StringView("spotifyClientID")},
    {QLatin1StringView("CLIPSTEAD_SPOTIFY_CLIENT_SECRET"), QLatin1StringView("spotifyClientSecret")},
};

// The 34 templates, in catalogue order, each with a new id.
QList<TaskTemplate> make();

}
