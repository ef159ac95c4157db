// The status and role badges: their texts, tints and grounds, the status's text readable on its ground in either
// appearance, the role badge that shows nothing for a plain task, and a badge that follows its status.

#include "ClipsteadShared/Views/Badges/RoleBadge.h"
#include "ClipsteadShared/Views/Badges/StatusBadge.h"
#include "ClipsteadShared/Views/Style/Appearance.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/Screenshots.h"

#include <QHBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using ViewStyle::Tint;

class TestBadges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void statusBadge_data();
    void statusBadge();
    void roleBadge_data();
    void roleBadge();
    void badgesFollowWhatTheyShow();
};

void TestBadges::statusBadge_data()
{
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tint>("tint");

    QTest::newRow("pending") << JobTaskStatus::Pending << "PENDING" << Tint::blue;
    QTest::newRow("ready, in pending's blue") << JobTaskStatus::Ready << "READY" << Tint::blue;
    QTest::newRow("processing") << JobTaskStatus::Processing << "PROCESSING" << Tint::orange;
    QTest::newRow("completed") << JobTaskStatus::Completed << "COMPLETED" << Tint::green;
    QTest::newRow("failed") << JobTaskStatus::Error << "ERROR" << Tint::red;
}

// On the window and on a list, in either appearance, the text is the status's tint made to read as text on the
// badge's ground as it shows there.
void TestBadges::statusBadge()
{
    QFETCH(JobTaskStatus, status);
    QFETCH(QString, text);
    QFETCH(Tint, tint);

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const QPalette palette = Appearance::palette(scheme, {});
        const QColor color = ViewStyle::color(tint, palette);
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base}) {
            const Chip chip = StatusBadge::chip(status, palette, ground);
            QCOMPARE(chip.text, text);
            QCOMPARE(chip.background, ViewStyle::withOpacity(color, 0.1));
            const QColor shown = Contrast::shownOn(chip.background, palette.color(ground));
            const double contrast = Contrast::ratio(chip.foreground, shown);
            QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(QString::number(contrast)));
            // Still recognisably the status's tint.
            QVERIFY(qAbs(chip.foreground.hslHue() - color.hslHue()) <= 2);
            QCOMPARE(chip.font.pixelSize(), 9);
            QCOMPARE(chip.font.weight(), QFont::Bold);
            QCOMPARE(chip.padding, QMarginsF(8, 3, 8, 3));
            QCOMPARE(chip.cornerRadius, 4.0);
            QVERIFY(!chip.outline);
        }
    }
}

void TestBadges::roleBadge_data()
{
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tint>("textTint");
    QTest::addColumn<Tint>("groundTint");
    QTest::addColumn<qreal>("groundOpacity");

    QTest::newRow("source") << TaskRole::Source << "SOURCE" << Tint::blue << Tint::blue << 0.1;
    QTest::newRow("sink, on pale yellow") << TaskRole::Sink << "SINK" << Tint::orange << Tint::yellow << 0.2;
    QTest::newRow("meta") << TaskRole::Meta << "META" << Tint::purple << Tint::purple << 0.1;
}

void TestBadges::roleBadge()
{
    QFETCH(TaskRole, role);
    QFETCH(QString, text);
    QFETCH(Tint, textTint);
    QFETCH(Tint, groundTint);
    QFETCH(qreal, groundOpacity);

    const QPalette palette = QApplication::palette();
    const std::optional<Chip> chip = RoleBadge::chip(role, palette);
    QVERIFY(chip);
    const QColor color = ViewStyle::color(textTint, palette);
    QCOMPARE(chip->text, text);
    QCOMPARE(chip->foreground, color);
    QCOMPARE(chip->background, ViewStyle::withOpacity(ViewStyle::color(groundTint, palette), groundOpacity));
    QCOMPARE(chip->outline, ViewStyle::withOpacity(color, 0.3));
    QCOMPARE(chip->font.pixelSize(), 8);
    QCOMPARE(chip->padding, QMarginsF(6, 2, 6, 2));
}

void TestBadges::badgesFollowWhatTheyShow()
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *status = new StatusBadge(JobTaskStatus::Pending, &row);
    auto *role = new RoleBadge(TaskRole::Task, &row);
    layout->addWidget(status);
    layout->addWidget(role);
    for (JobTaskStatus shown : {JobTaskStatus::Ready, JobTaskStatus::Processing, JobTaskStatus::Completed,
                                JobTaskStatus::Error})
        layout->addWidget(new StatusBadge(shown, &row));
    for (TaskRole shown : {TaskRole::Source, TaskRole::Sink, TaskRole::Meta})
        layout->addWidget(new RoleBadge(shown, &row));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    // A plain task's role badge takes no room at all.
    QVERIFY(!role->isVisible());
    QCOMPARE(role->sizeHint(), QSize(0, 0));
    role->setRole(TaskRole::Sink);
    QVERIFY(role->isVisible());
    QVERIFY(role->sizeHint().width() > 0);
    role->setRole(TaskRole::Task);
    QVERIFY(!role->isVisible());

    const int pendingWidth = status->sizeHint().width();
    status->setStatus(JobTaskStatus::Processing);
    QCOMPARE(status->chip()->text, u"PROCESSING"_s);
    QVERIFY(status->sizeHint().width() > pendingWidth);
    status->setStatus(JobTaskStatus::Pending);
    Screenshots::save(&row, u"badges"_s, u"every status and role"_s);
}

QTEST_MAIN(TestBadges)
#include "tst_badges.moc"
