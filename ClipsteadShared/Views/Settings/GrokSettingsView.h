#pragma once

#include <QStringList>
#include <QWidget>

class UserDefaults;

// The user's own xAI key ("grokAPIKey", kept in the Secret Service) and the Grok model the summaries use
// ("grokModel").
class GrokSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GrokSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);

    // The models offered, in the menu's order.
    static const QStringList grokModels;
};
