// A program built on the core library alone, as a tool that needs only the model and the store would be: it
// keeps a project tree in the store, and Qt Widgets is no part of its build. Linked without the test support,
// which brings the views.

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Qt's CMake package defines this in every program that links Qt Widgets, itself or through a library that
// passes the link on.
#ifdef QT_WIDGETS_LIB
constexpr bool buildsWithWidgets = true;
#else
constexpr bool buildsWithWidgets = false;
#endif

}

class TestHeadlessCore : public QObject
{
    Q_OBJECT

private slots:
    void storesATreeWithoutWidgets();
};

void TestHeadlessCore::storesATreeWithoutWidgets()
{
    QVERIFY2(!buildsWithWidgets, "the core library passes Qt Widgets on to the programs built on it");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ConsoleLogger logger([](const QByteArray &) {});
    DatabaseManager database(folder.path(), logger);
    PersistenceManager store(database, PropertyStore(folder.filePath(u"properties"_qs)));
    auto project = std::make_shared<Project>(u"Film"_qs, QUuid::createUuid());
    project->appendJob(std::make_shared<Job>(u"First job"_qs, QUuid::createUuid()));
    store.saveProject(*project, 0);
    const QList<std::shared_ptr<Primitive>> loaded = store.loadAll();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first()->name(), u"Film"_qs);
}

QTEST_GUILESS_MAIN(TestHeadlessCore)
#include "tst_headlesscore.moc"
