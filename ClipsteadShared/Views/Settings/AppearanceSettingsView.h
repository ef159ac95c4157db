#pragma once

#include <QWidget>

class UserDefaults;

// Whether the application follows the desktop's light or dark appearance or forces one of them. The pane
// only stores the choice under "appearance"; the windows apply it.
class AppearanceSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit AppearanceSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);
};
