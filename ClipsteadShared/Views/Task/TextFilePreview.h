#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class TextFilePreviewModel;

// A text file in a task's form, a transcript as a rule: its text in a scrolling monospaced box that can be
// selected and copied, a spinner while it is read in the background, or a hint while there is none. The file
// is read again each time the preview comes on screen and whenever its path changes.
class TextFilePreview : public QWidget
{
    Q_OBJECT

public:
    explicit TextFilePreview(QWidget *parent = nullptr);

    void setFilePath(const QString &path);

    TextFilePreviewModel *model() const { return m_model; }
    // The page shown now: spinnerPage(), textView() or placeholder().
    QWidget *currentPage() const;
    QWidget *spinnerPage() const { return m_spinnerPage; }
    QPlainTextEdit *textView() const { return m_text; }
    QLabel *placeholder() const { return m_placeholder; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    TextFilePreviewModel *m_model;
    QStackedWidget *m_pages;
    QWidget *m_spinnerPage;
    QPlainTextEdit *m_text;
    QLabel *m_placeholder;
};
