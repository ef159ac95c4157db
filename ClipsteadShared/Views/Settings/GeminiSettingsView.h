#pragma once

#include <QWidget>

// Says that the Gemini features run through the user's account with the back end, so no key of the user's
// own is needed. It shows no setting and writes none.
class GeminiSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GeminiSettingsView(QWidget *parent = nullptr);
};
