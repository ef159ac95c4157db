#pragma once

#include <QUuid>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class ConsoleLogModel;
class ConsoleLogger;
class ConsoleTitle;
class Primitive;
class QLabel;
class QListView;
class QToolButton;

// A collapsible output panel for the bottom of a window: a header with a title and a minimise button, and
// below it, while expanded, the whole log in orange monospaced lines on black, kept scrolled to its end as
// lines arrive. The title says "Output", or for a few seconds the newly selected item, the latest error or a
// notice another view posted through the log. It starts minimised.
class ConsoleView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int collapsedHeight = 32;
    static constexpr int expandedHeight = 200;
    static constexpr std::chrono::milliseconds defaultResetDelay = std::chrono::seconds(5);

    explicit ConsoleView(ConsoleLogger &logger, std::chrono::milliseconds resetDelay = defaultResetDelay,
                         QWidget *parent = nullptr);

    // The host's selection, only read: a change of the selected item's id shows its kind and name.
    void setSelectedPrimitive(const std::shared_ptr<Primitive> &item);

    bool isMinimized() const { return m_isMinimized; }
    void setMinimized(bool minimized);

    QString title() const;
    QListView *logView() const { return m_logView; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void scrollToEndLater();
    void refreshTitle();

    ConsoleLogger &m_logger;
    ConsoleLogModel *m_model;
    ConsoleTitle *m_title;
    std::optional<QUuid> m_selectedID;
    bool m_isMinimized = true;
    bool m_isScrollPending = false;
    QLabel *m_titleLabel;
    QToolButton *m_minimizeButton;
    QListView *m_logView;
};
