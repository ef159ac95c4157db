#pragma once

#include "ClipsteadShared/Views/Hero/HeroStat.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;

// A button of a hero header. It shows only with both a label and something to do.
struct HeroAction
{
    std::optional<QString> label;
    // A symbol name; empty for a button without an icon.
    QString icon;
    std::function<void()> trigger;
};

// The wide band at the top of the job and task views: a thumbnail, the item's description with an editor in
// place, its tags and figures, and up to two buttons at the trailing edge, the secondary one left of the
// primary one.
//
// The header only shows what it is given. Its one state of its own is whether the description editor is open:
// a click on the description or on the pencil opens it, Return closes it, and losing the focus leaves it open.
// Every keystroke in the editor is reported through descriptionEdited(), and Return through
// descriptionCommitted(); a text set in the editor whole (the accessibility bus's set-text), which no Return
// follows, is reported through both at once. Keeping the text is the owner's business. The owner calls the
// setters again whenever what it shows changes.
//
// The thumbnail is a file read afresh at every setThumbnailURL(), or a remote picture loaded in the
// background; while there is none, or it cannot be read, a grey placeholder with a photo symbol stands in.
class PrimitiveHeroHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize thumbnailSize{120, 68};

    explicit PrimitiveHeroHeader(QWidget *parent = nullptr);

    QString description() const { return m_description; }
    // An empty description shows "No description" at half strength. An open editor keeps what is typed in it.
    void setDescription(const QString &description);
    bool isEditingDescription() const { return m_isEditingDescription; }

    // A row of tags, left out while empty; the row never wraps.
    void setTags(const QStringList &tags);
    // A row of figures, left out while empty.
    void setStats(const QList<HeroStat> &stats);

    // A file address or a remote one; none shows the placeholder.
    void setThumbnailURL(const std::optional<QUrl> &url);
    // Whether a picture (rather than the placeholder) is shown.
    bool showsThumbnail() const { return !m_thumbnail.isNull(); }

    // The primary button, filled with `color`.
    void setAction(const HeroAction &action, ViewStyle::Tint color);
    // While the primary action runs its button turns a spinner, reads "Loading..." and takes no clicks.
    void setActionLoading(bool isLoading);
    void setSecondaryAction(const HeroAction &action);

signals:
    void descriptionEdited(const QString &description);
    void descriptionCommitted();
    // The answer for the remote picture at `url` has been read, a picture or none, whether or not the header
    // still shows that address.
    void remoteThumbnailAnswered(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openDescriptionEditor();
    void closeDescriptionEditor();
    // The colours that style sheets and icons hold: set again when the palette changes.
    void refreshStyle();
    void refreshDescription();
    void refreshThumbnail();
    void refreshButtons();
    QCoro::Task<> loadRemoteThumbnail(QUrl url);

    QString m_description;
    bool m_isEditingDescription = false;
    std::optional<QUrl> m_thumbnailURL;
    // The picture shown, null for the placeholder.
    QImage m_thumbnail;
    // The remote picture last asked for, null until it has arrived; kept while its address stays the same.
    QUrl m_remoteURL;
    QImage m_remoteImage;
    HeroAction m_action;
    ViewStyle::Tint m_actionColor = ViewStyle::Tint::accent;
    bool m_isActionLoading = false;
    HeroAction m_secondaryAction;

    QLabel *m_thumbnailLabel;
    ElidedLabel *m_descriptionLabel;
    QLineEdit *m_descriptionEditor;
    QToolButton *m_editButton;
    QWidget *m_tagRow;
    QHBoxLayout *m_tagLayout;
    QWidget *m_statRow;
    QHBoxLayout *m_statLayout;
    QPushButton *m_secondaryButton;
    QPushButton *m_primaryButton;
    QVariantAnimation *m_spinner;
};
