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

// Variables of the application's environment that replace the base address of a service a command reaches
// ("Import from Spotify" reads the Spotify hosts from them). Whoever starts a command that names one passes
// it on only when it holds an address the service address rule accepts.
inline constexpr QLatin1StringView commandAddressVariables[] = {
    QLatin1StringView("CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL"),
    QLatin1StringView("CLIPSTEAD_SPOTIFY_API_BASE_URL"),
};

// The 34 templates, in catalogue order, each with a new id.
QList<TaskTemplate> make();

}
