#include "ClipsteadShared/Views/Task/TaskFormRow.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Common/OpenWindowAction.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Task/AIClipsListView.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"
#include "ClipsteadShared/Views/Task/TextFilePreview.h"
#include "ClipsteadShared/Views/Task/ThumbnailPickerView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Widest an entry, a menu or a file row grows.
constexpr int fieldMaxWidth = 400;
constexpr int toggleRowMaxWidth = 300;
constexpr int captionSize = 10;
constexpr int smallCaptionSize = 9;
// The height a text file preview takes, whatever the file's length.
constexpr int previewMinHeight = 100;
constexpr int previewMaxHeight = 300;

const QString startKey = QStringLiteral("cs_start");
const QString endKey = QStringLiteral("cs_end");
const QString thumbnailCandidatesKey = QStringLiteral("cs_thumbnail_candidates");
const QString thumbnailPathKey = QStringLiteral("cs_thumb_path");

// The row's own column: a caption stands 6 points above its control.
QVBoxLayout *column(QWidget *row, int spacing = 6)
{
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Shows `text` without disturbing the user: an entry that already shows it is left alone, and one that does
// not keeps its cursor where it can. The text shown, which may be the job's or a setting's, is not an edit and
// writes nothing into the task.
void showText(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    const QSignalBlocker showing(field);
    const int cursor = field->cursorPosition();
    field->setText(text);
    field->setCursorPosition(qMin(cursor, int(text.size())));
}

// A one-line entry whose every change is written through the task view's typed-text cache, however it is made:
// a keystroke, a paste, or the set-text of the accessibility bus, which types nothing.
class TextFieldRow final : public TaskFormRow
{
public:
    TextFieldRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_field(new QLineEdit(this))
    {
        QVBoxLayout *layout = column(this);
        layout->addWidget(caption(m_field));
        layout->addWidget(m_field);
        m_field->setMaximumWidth(fieldMaxWidth);
        m_field->setPlaceholderText(QStringLiteral("Enter ") + component.label.toLower() + QStringLiteral("..."));
        connect(m_field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_model.updateProperty(text, key()); });
    }

    void refresh() override { showText(m_field, m_model.propertyValue(key())); }

private:
    QLineEdit *m_field;
};

// The value as text to read and copy, not to edit.
class TextRow final : public TaskFormRow
{
public:
    TextRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_value(TaskPaneStyle::selectableLabel({}, ViewStyle::font(ViewStyle::TextStyle::body), this))
    {
        QVBoxLayout *layout = column(this);
        layout->addWidget(caption());
        layout->addWidget(m_value);
        m_value->setObjectName(QStringLiteral("value"));
        m_value->setWordWrap(true);
        m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_value->setStyleSheet(
            TaskPaneStyle::roundedBox(QStringLiteral("QLabel#value"), ViewStyle::withOpacity(Qt::black, 0.05), 8)
            + QStringLiteral("QLabel#value { padding: 8px; }"));
    }

    void refresh() override { m_value->setText(m_model.propertyValue(key())); }

private:
    QLabel *m_value;
};

// The trim points as they stand, and the button that opens the task's trimmer window.
class VideoTrimmerRow final : public TaskFormRow
{
public:
    VideoTrimmerRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_box(new QFrame(this))
        , m_start(TaskPaneStyle::label({}, TaskPaneStyle::monospacedFont(13), m_box))
        , m_end(TaskPaneStyle::label({}, TaskPaneStyle::monospacedFont(13), m_box))
        , m_openTrimmer(new QPushButton(QStringLiteral("Visual Trimmer"), this))
    {
        QVBoxLayout *layout = column(this, 12);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(m_box, 0, Qt::AlignLeft);
        layout->addWidget(m_openTrimmer, 0, Qt::AlignLeft);

        m_box->setObjectName(QStringLiteral("trimPoints"));
        m_start->setObjectName(QStringLiteral("start"));
        m_end->setObjectName(QStringLiteral("end"));
        auto *points = new QHBoxLayout(m_box);
        points->setContentsMargins(10, 10, 10, 10);
        points->setSpacing(20);
        const std::pair<QString, QLabel *> columns[] = {{QStringLiteral("START"), m_start}, {QStringLiteral("END"), m_end}};
        for (const auto &[title, value] : columns) {
            auto *point = new QVBoxLayout;
            point->setSpacing(4);
            point->addWidget(TaskPaneStyle::heading(title, smallCaptionSize, m_box));
            point->addWidget(value);
            points->addLayout(point);
        }

        m_openTrimmer->setCursor(Qt::PointingHandCursor);
        connect(m_openTrimmer, &QPushButton::clicked, this, [this] {
            OpenWindowAction::shared().open(OpenWindowAction::videoTrimmer, m_model.task()->id());
        });
        applyStyle();
    }

    void refresh() override
    {
        const QString start = m_model.propertyValue(startKey);
        const QString end = m_model.propertyValue(endKey);
        m_start->setText(start.isEmpty() ? QStringLiteral("00:00:00.000") : start);
        m_end->setText(end.isEmpty() ? QStringLiteral("End of File") : end);
    }

protected:
    void applyStyle() override
    {
        m_box->setStyleSheet(
            TaskPaneStyle::roundedBox(QStringLiteral("QFrame#trimPoints"), ViewStyle::withOpacity(Qt::black, 0.05), 8));
        m_openTrimmer->setIcon(SymbolIcons::icon(QStringLiteral("scissors"), ViewStyle::Tint::onFill));
        m_openTrimmer->setStyleSheet(TaskPaneStyle::prominentButton(palette()));
    }

private:
    QFrame *m_box;
    QLabel *m_start;
    QLabel *m_end;
    QPushButton *m_openTrimmer;
};

// The button that starts work, and once a run has finished, the one that shows its file.
class ButtonRow final : public TaskFormRow
{
public:
    ButtonRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        // An ampersand in a caption is a character, not the mark of a keyboard shortcut.
        , m_primary(new QPushButton(QString(component.label).replace(u'&', QLatin1String("&&")), this))
        , m_reveal(new QPushButton(QStringLiteral("Show in Folder"), this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(m_primary);
        layout->addWidget(m_reveal);
        layout->addStretch();

        m_primary->setCursor(Qt::PointingHandCursor);
        m_reveal->setToolTip(QStringLiteral("Open the folder and select the processed file"));
        connect(m_primary, &QPushButton::clicked, this, [this] { m_model.performAction(m_component); });
        connect(m_reveal, &QPushButton::clicked, this, [this] {
            if (const std::optional<QString> path = m_model.revealablePath(m_component))
                m_model.revealInFileManager(*path);
        });
        applyStyle();
    }

    void refresh() override
    {
        m_primary->setEnabled(m_model.task()->status() != JobTaskStatus::Processing);
        m_reveal->setVisible(m_model.revealablePath(m_component).has_value());
    }

protected:
    void applyStyle() override
    {
        const QString icon = m_component.buttonIconName();
        m_primary->setIcon(icon.isEmpty() ? QIcon() : SymbolIcons::icon(icon, ViewStyle::Tint::onFill));
        m_primary->setStyleSheet(TaskPaneStyle::prominentButton(palette()));
        m_reveal->setIcon(SymbolIcons::icon(QStringLiteral("macwindow.and.cursorarrow")));
    }

private:
    QPushButton *m_primary;
    QPushButton *m_reveal;
};

// A switch that writes the component's on or off value.
class ToggleRow final : public TaskFormRow
{
public:
    ToggleRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_switch(new QCheckBox(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(TaskPaneStyle::label(component.label, ViewStyle::font(ViewStyle::TextStyle::subheadline), this));
        layout->addStretch();
        layout->addWidget(m_switch);
        setMaximumWidth(toggleRowMaxWidth);
        m_switch->setAccessibleName(component.label);
        // However it is switched: a click, the space bar, or the toggle action of the accessibility bus, which
        // clicks nothing.
        connect(m_switch, &QCheckBox::toggled, this,
                [this](bool on) { m_model.writeProperty(m_component.toggleValue(on), key()); });
    }

    void refresh() override
    {
        // Showing the value, which may be the job's or the settings', writes nothing into the task.
        const QSignalBlocker showing(m_switch);
        m_switch->setChecked(m_component.isToggleOn(m_model.propertyValue(key())));
    }

private:
    QCheckBox *m_switch;
};

// A menu of the component's options; choosing one writes its value.
class PickerRow final : public TaskFormRow
{
public:
    PickerRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_menu(new QComboBox(this))
    {
        QVBoxLayout *layout = column(this);
        layout->addWidget(caption(m_menu));
        layout->addWidget(m_menu);
        m_menu->setMaximumWidth(fieldMaxWidth);
        for (const PickerOption &option : component.options.value_or(QList<PickerOption>()))
            m_menu->addItem(option.label, option.value);
        connect(m_menu, &QComboBox::activated, this,
                [this](int index) { m_model.writeProperty(m_menu->itemData(index).toString(), key()); });
    }

    void refresh() override
    {
        const std::optional<qsizetype> selected = m_component.selectedOptionIndex(m_model.propertyValue(key()));
        m_menu->setCurrentIndex(selected ? int(*selected) : -1);
    }

private:
    QComboBox *m_menu;
};

// A file path typed in or chosen with "Browse...".
class FilePickerRow final : public TaskFormRow
{
public:
    FilePickerRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_field(new QLineEdit(this))
    {
        QVBoxLayout *layout = column(this);
        layout->addWidget(caption(m_field));
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(m_field);
        auto *browse = new QPushButton(QStringLiteral("Browse..."), this);
        line->addWidget(browse);
        auto *lineBox = new QWidget(this);
        line->setContentsMargins(0, 0, 0, 0);
        lineBox->setLayout(line);
        lineBox->setMaximumWidth(fieldMaxWidth);
        layout->addWidget(lineBox);

        m_field->setPlaceholderText(component.label);
        // Typed, pasted or set through the accessibility bus.
        connect(m_field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_model.writeProperty(text, key()); });
        connect(browse, &QPushButton::clicked, this, &FilePickerRow::browseFile);
    }

    void refresh() override { showText(m_field, m_model.propertyValue(key())); }

private:
    void browseFile()
    {
        const QUuid taskId = m_model.task()->id();
        FileChooser::choose(this, {FileChooser::Kind::openFile, m_component.label, {}, {}},
                            [row = QPointer<FilePickerRow>(this), taskId](const std::optional<QString> &path) {
                                // The answer belongs to the task it was asked for.
                                if (row && path && row->m_model.task()->id() == taskId)
                                    row->m_model.writeProperty(*path, row->key());
                            });
    }

    QLineEdit *m_field;
};

// The text file a run wrote, the transcript as a rule, under its caption; while the task names no file the
// row is not drawn at all, its caption included.
class TextPreviewRow final : public TaskFormRow
{
public:
    TextPreviewRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_preview(new TextFilePreview(this))
    {
        QVBoxLayout *layout = column(this);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->addWidget(caption());
        layout->addWidget(m_preview);
        m_preview->setMinimumHeight(previewMinHeight);
        m_preview->setMaximumHeight(previewMaxHeight);
    }

    void refresh() override
    {
        const QString path = m_model.propertyValue(key());
        m_preview->setFilePath(path);
        setVisible(!path.isEmpty());
    }

private:
    TextFilePreview *m_preview;
};

// The frames the thumbnail search offers; the chosen one is the task's thumbnail. The label and key are not
// used.
class ThumbnailPickerRow final : public TaskFormRow
{
public:
    ThumbnailPickerRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
        , m_picker(new ThumbnailPickerView(this))
    {
        column(this)->addWidget(m_picker);
        connect(m_picker, &ThumbnailPickerView::pathChosen, this,
                [this](const QString &path) { m_model.writeProperty(path, thumbnailPathKey); });
    }

    void refresh() override
    {
        // The choice first: new candidates check it when they decide whether to choose the best frame.
        m_picker->setSelectedPath(m_model.propertyValue(thumbnailPathKey));
        m_picker->setCandidatesJSON(m_model.propertyValue(thumbnailCandidatesKey));
    }

private:
    ThumbnailPickerView *m_picker;
};

// The clips the AI found in the task's video. The label and key are not used.
class ClipsListRow final : public TaskFormRow
{
public:
    ClipsListRow(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
        : TaskFormRow(component, model, parent)
    {
        column(this)->addWidget(new AIClipsListView(model.task(), model.appState(), model.defaults(), this));
    }

    // The list reads the task's own clips and follows them as they change.
    void refresh() override {}
};

}

TaskFormRow::TaskFormRow(UIComponent component, JobTaskViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_component(std::move(component))
    , m_model(model)
{
    setObjectName(m_component.type + u':' + m_component.key);
}

TaskFormRow *TaskFormRow::make(const UIComponent &component, JobTaskViewModel &model, QWidget *parent)
{
    switch (component.kind()) {
    case UIComponent::Kind::TextField:
        return new TextFieldRow(component, model, parent);
    case UIComponent::Kind::Text:
        return new TextRow(component, model, parent);
    case UIComponent::Kind::VideoTrimmer:
        return new VideoTrimmerRow(component, model, parent);
    case UIComponent::Kind::Button:
        return new ButtonRow(component, model, parent);
    case UIComponent::Kind::Toggle:
        return new ToggleRow(component, model, parent);
    case UIComponent::Kind::Picker:
        return new PickerRow(component, model, parent);
    case UIComponent::Kind::FilePicker:
        return new FilePickerRow(component, model, parent);
    case UIComponent::Kind::TextPreview:
        return new TextPreviewRow(component, model, parent);
    case UIComponent::Kind::ThumbnailPicker:
        return new ThumbnailPickerRow(component, model, parent);
    case UIComponent::Kind::ClipsList:
        return new ClipsListRow(component, model, parent);
    case UIComponent::Kind::Unknown:
        return nullptr;
    }
    return nullptr;
}

void TaskFormRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}

QWidget *TaskFormRow::caption(QWidget *control)
{
    QLabel *caption = TaskPaneStyle::heading(m_component.label.toUpper(), captionSize, this);
    if (control) {
        // A linked caption takes an ampersand for the mark of a keyboard shortcut; here it is a character.
        caption->setText(caption->text().replace(u'&', QLatin1String("&&")));
        caption->setBuddy(control);
        // Named as written: a screen reader may spell out a word in capitals letter by letter.
        control->setAccessibleName(m_component.label);
    }
    return caption;
}
