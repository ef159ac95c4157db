#include "ClipsteadShared/Views/Account/ProLoginView.h"

#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Account/LoginForm.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 450;
constexpr int sheetPadding = 40;
// What the sheet's padding leaves for its texts.
constexpr int contentWidth = sheetWidth - 2 * sheetPadding;
constexpr int controlWidth = 300;
constexpr int iconSize = 60;
constexpr int spinnerSize = 14;
constexpr int fieldHeight = 30;

// One turn of the spinner is twelve steps.
constexpr int spinnerStepDegrees = 30;
constexpr auto spinnerStepInterval = std::chrono::milliseconds(80);

// Text in the accent colour that acts as a link.
QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Text in the accent colour, made to read on the window.
QString linkStyleSheet(const QColor &accent, const QColor &window)
{
    const QColor text = Contrast::standingOut(accent, window, Contrast::textMinimum);
    return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0px; }"
                          "QPushButton:pressed { color: %2; }")
        .arg(text.name(), Contrast::standingOut(text.darker(130), window, Contrast::textMinimum).name());
}

// Three quarters of a circle, turned by `angle`.
QIcon spinnerIcon(int angle, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(spinnerSize, spinnerSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF circle(1.5, 1.5, spinnerSize - 3, spinnerSize - 3);
    painter.drawArc(circle, -angle * 16, 270 * 16);
    return QIcon(pixmap);
}

}

ProLoginView::ProLoginView(AppState &appState, QWidget *parent)
    : QDialog(parent)
    , m_appState(appState)
    , m_form(std::make_shared<LoginForm>(appState))
    , m_icon(new QLabel(this))
    , m_emailField(new QLineEdit(this))
    , m_passwordField(new QLineEdit(this))
    , m_errorLabel(new QLabel(this))
    , m_signInButton(new QPushButton(QStringLiteral("Sign In"), this))
    , m_freeCreditsButton(linkButton(QStringLiteral("Get 100 Free Credits"), this))
    , m_dismissButton(linkButton(QStringLiteral("Dismiss"), this))
    , m_refresh(this, [this] { refresh(); })
{
    setWindowTitle(QStringLiteral("Sign In"));

    auto *title = new QLabel(QStringLiteral("Clipstead"), this);
    QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::title);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *subtitle = new QLabel(QStringLiteral("Sign in to sync your workflows and access premium AI models."), this);
    subtitle->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    subtitle->setFixedWidth(contentWidth);
    auto *titleGroup = new QVBoxLayout;
    titleGroup->setSpacing(15);
    titleGroup->addWidget(title, 0, Qt::AlignHCenter);
    titleGroup->addWidget(subtitle, 0, Qt::AlignHCenter);

    m_emailField->setPlaceholderText(QStringLiteral("Email Address"));
    m_passwordField->setPlaceholderText(QStringLiteral("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    for (QLineEdit *field : {m_emailField, m_passwordField}) {
        // A screen reader reads a placeholder as a hint at most, not as the field's name.
        field->setAccessibleName(field->placeholderText());
        field->setFixedSize(controlWidth, fieldHeight);
        fields->addWidget(field, 0, Qt::AlignHCenter);
    }

    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFixedWidth(contentWidth);

    QFont bold = m_signInButton->font();
    bold.setBold(true);
    m_signInButton->setFont(bold);
    m_signInButton->setFixedWidth(controlWidth);
    m_signInButton->setCursor(Qt::PointingHandCursor);
    m_signInButton->setIconSize(QSize(spinnerSize, spinnerSize));

    auto *freeCredits = new QHBoxLayout;
    freeCredits->setSpacing(4);
    auto *noAccount = new QLabel(QStringLiteral("Don't have an account?"), this);
    for (QWidget *part : QList<QWidget *>{noAccount, m_freeCreditsButton})
        part->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    freeCredits->addStretch();
    freeCredits->addWidget(noAccount);
    freeCredits->addWidget(m_freeCreditsButton);
    freeCredits->addStretch();

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // Return in a field only ends the edit: no button of the sheet is its default.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    layout->setSpacing(30);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addLayout(titleGroup);
    layout->addLayout(fields);
    layout->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_signInButton, 0, Qt::AlignHCenter);
    layout->addLayout(freeCredits);
    layout->addWidget(divider);
    layout->addWidget(m_dismissButton, 0, Qt::AlignHCenter);

    // However the text changed: a keystroke, a paste, or the set-text of the accessibility bus, which types
    // nothing.
    connect(m_emailField, &QLineEdit::textChanged, m_form.get(), &LoginForm::setEmail);
    connect(m_passwordField, &QLineEdit::textChanged, m_form.get(), &LoginForm::setPassword);
    connect(m_signInButton, &QPushButton::clicked, m_form.get(), &LoginForm::login);
    connect(m_freeCreditsButton, &QPushButton::clicked, this, [] { WebPages::open(WebPages::pricing()); });
    connect(m_dismissButton, &QPushButton::clicked, this, &ProLoginView::dismiss);
    connect(m_form.get(), &LoginForm::dismissed, this, &QDialog::accept);
    m_refresh.follow(m_form.get(), &LoginForm::changed);
    m_spinner.setInterval(spinnerStepInterval);
    connect(&m_spinner, &QTimer::timeout, this, &ProLoginView::turnSpinner);

    restyle();
    refresh();
}

void ProLoginView::dismiss()
{
    m_appState.setIsShowingLogin(false);
    reject();
}

void ProLoginView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QDialog::changeEvent(event);
}

void ProLoginView::restyle()
{
    const QPalette colors = palette();
    const QColor accent = ViewStyle::color(ViewStyle::Tint::accent, colors);
    m_icon->setPixmap(SymbolIcons::icon(QStringLiteral("person.circle.fill"), ViewStyle::Tint::accent)
                          .pixmap(iconSize, iconSize));
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, Contrast::standingOut(ViewStyle::color(ViewStyle::Tint::red, colors),
                                                             colors.color(QPalette::Window), Contrast::textMinimum));
    m_errorLabel->setPalette(red);
    m_signInButton->setStyleSheet(
        ViewStyle::filledButtonStyleSheet(accent, colors, QStringLiteral("border-radius: 8px; padding: 10px 0px;")));
    m_freeCreditsButton->setStyleSheet(linkStyleSheet(accent, colors.color(QPalette::Window)));
    m_dismissButton->setStyleSheet(linkStyleSheet(accent, colors.color(QPalette::Window)));
}

void ProLoginView::refresh()
{
    const LoginForm &form = *m_form;
    // The form empties the password once it is sent.
    if (m_passwordField->text() != form.password())
        m_passwordField->setText(form.password());
    const std::optional<QString> error = form.errorMessage();
    m_errorLabel->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    m_signInButton->setEnabled(form.canSignIn());
    if (form.isLoading() && !m_spinner.isActive()) {
        m_spinnerAngle = 0;
        turnSpinner();
        m_spinner.start();
    } else if (!form.isLoading()) {
        m_spinner.stop();
        m_signInButton->setIcon(QIcon());
    }
}

void ProLoginView::turnSpinner()
{
    m_signInButton->setIcon(
        spinnerIcon(m_spinnerAngle, ViewStyle::color(ViewStyle::Tint::onFill, palette()), devicePixelRatioF()));
    m_spinnerAngle = (m_spinnerAngle + spinnerStepDegrees) % 360;
}
