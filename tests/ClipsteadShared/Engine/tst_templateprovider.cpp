/*
 * Checks that the starter templates are catalogue records: each equals the catalogue entry of its
 * name, they come in a fixed order from catalogue positions 0, 9 and 18, and a second read gives
 * an equal list.
 */
#include "ClipsteadShared/Engine/TemplateProvider.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTemplateProvider : public QObject
{
    Q_OBJECT

private slots:
    void starterSetIsCopiedFromTheCatalogue();
};

void TestTemplateProvider::starterSetIsCopiedFromTheCatalogue()
{
    const QList<TaskTemplate> starters = TemplateProvider::basicTemplates();
    QStringList names;
    for (const TaskTemplate &starter : starters) {
        names.append(starter.name());
        // Dereferencing assumes the lookup found the name, so any starter missing from the
        // catalogue fails here.
        QCOMPARE(*TaskTemplate::named(starter.name()), starter);
    }
    QCOMPARE(names, (QStringList{u"Import from Local File"_s, u"Transcribe"_s, u"AI Clips"_s}));
    QCOMPARE(starters, TaskTemplate::allTemplates().mid(0, 1) + TaskTemplate::allTemplates().mid(9, 1)
                           + TaskTemplate::allTemplates().mid(18, 1));
    // Every read makes the list anew from the same catalogue records.
    QCOMPARE(TemplateProvider::basicTemplates(), starters);
}

QTEST_GUILESS_MAIN(TestTemplateProvider)
#include "tst_templateprovider.moc"
