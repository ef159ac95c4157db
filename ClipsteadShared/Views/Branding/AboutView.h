#pragma once

#include <QWidget>

class QLabel;

// The content of the About window, 300 by 280 points: the logo, the version, a link to the maker's web site
// and the copyright line, at the top.
class AboutView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize fixedSize{300, 280};

    explicit AboutView(QWidget *parent = nullptr);

    QLabel *versionLabel() const { return m_version; }
    QLabel *linkLabel() const { return m_link; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QLabel *m_version;
    QLabel *m_link;
    QLabel *m_copyright;
};
