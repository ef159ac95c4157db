#include "ClipsteadShared/Views/Task/JSONTextEditorView.h"

#include "ClipsteadShared/Views/Task/JsonCodeEditor.h"
#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int editorMinimumHeight = 300;
constexpr QSize editorIdealSize(640, 400);

}

JSONTextEditorView::JSONTextEditorView(const QString &jsonString, QWidget *parent)
    : QDialog(parent)
    , m_editor(new JsonCodeEditor(this))
    , m_border(new QFrame(this))
    , m_invalid(TaskPaneStyle::label(QStringLiteral("Invalid JSON format"), ViewStyle::font(ViewStyle::TextStyle::body),
                                     this))
    , m_save(new QPushButton(QStringLiteral("Save"), this))
{
    setWindowTitle(QStringLiteral("Edit JSON Properties"));
    setWindowModality(Qt::WindowModal);

    auto *layout = new QVBoxLayout(this);
    QLabel *title =
        TaskPaneStyle::label(QStringLiteral("Edit JSON Properties"), ViewStyle::font(ViewStyle::TextStyle::headline), this);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    // Named after the sheet's title, which stands above it; a screen reader finds no other caption.
    m_editor->setAccessibleName(title->text());

    m_border->setObjectName(QStringLiteral("editorBorder"));
    auto *bordered = new QVBoxLayout(m_border);
    bordered->setContentsMargins(1, 1, 1, 1);
    bordered->addWidget(m_editor);
    m_editor->setMinimumHeight(editorMinimumHeight);
    m_editor->resize(editorIdealSize);
    layout->addWidget(m_border, 1);
    layout->addWidget(m_invalid, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_save->setDefault(true);

    m_editor->setPlainText(editBuffer(jsonString));
    resize(editorIdealSize.width() + 40, editorIdealSize.height() + 120);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &JSONTextEditorView::validate);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &JSONTextEditorView::save);
    applyStyle();
}

QString JSONTextEditorView::editBuffer(const QString &jsonString)
{
    const QJsonDocument document = QJsonDocument::fromJson(jsonString.toUtf8());
    if (document.isNull())
        return jsonString;
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

std::optional<QString> JSONTextEditorView::validationError(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("Invalid JSON format");
    if (!document.isObject())
        return QStringLiteral("Properties must be a JSON object");
    return std::nullopt;
}

QString JSONTextEditorView::editedJsonString() const
{
    return m_editor->toPlainText();
}

void JSONTextEditorView::save()
{
    // The text a sheet opens with is not checked until it is edited, so it is checked here once more.
    validate();
    if (!m_isValidJson)
        return;
    emit saved(editedJsonString());
    accept();
}

void JSONTextEditorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QDialog::changeEvent(event);
}

void JSONTextEditorView::validate()
{
    const std::optional<QString> error = validationError(editedJsonString());
    m_isValidJson = !error;
    if (error)
        m_invalid->setText(*error);
    applyStyle();
}

void JSONTextEditorView::applyStyle()
{
    const ViewStyle::Tint border = m_isValidJson ? ViewStyle::Tint::gray : ViewStyle::Tint::red;
    m_border->setStyleSheet(QStringLiteral("QFrame#editorBorder { border: 1px solid %1; }")
                                .arg(ViewStyle::color(border, palette()).name()));
    m_invalid->setVisible(!m_isValidJson);
    TaskPaneStyle::setTextColor(m_invalid, ViewStyle::Tint::red);
    m_save->setEnabled(m_isValidJson);
    m_save->setStyleSheet(TaskPaneStyle::prominentButton(palette()));
}
