// The provider layer: first-use computation, sharing, invalidation,
// dependencies, families and auto-disposal.
#include "state/provider_container.h"
#include "state/state_element.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class Number : public StateElement<int>
{
public:
    Number() : StateElement<int>(1) {}
};

class Counted : public ProviderElement
{
public:
    explicit Counted(int argument = 0) : argument(argument) {}
    int argument;
    int builds = 0;

protected:
    void build() override { ++builds; }
};

class Doubled : public ProviderElement
{
public:
    int value = 0;
    int builds = 0;

protected:
    void build() override
    {
        ++builds;
        value = 2 * watch(*numberSource)->value();
    }

public:
    static const Provider<Number> *numberSource;
};
const Provider<Number> *Doubled::numberSource = nullptr;

const Provider<Number> appNumber(QStringLiteral("appNumber"), Lifetime::Application, [] { return new Number; });
const Provider<Number> autoNumber(QStringLiteral("autoNumber"), Lifetime::AutoDispose, [] { return new Number; });
const Provider<Counted> appCounted(QStringLiteral("appCounted"), Lifetime::Application, [] { return new Counted; });
const Provider<Counted> autoCounted(QStringLiteral("autoCounted"), Lifetime::AutoDispose, [] { return new Counted; });
const Provider<Doubled> autoDoubled(QStringLiteral("autoDoubled"), Lifetime::AutoDispose, [] { return new Doubled; });
const ProviderFamily<Counted, int> countedFamily(QStringLiteral("countedFamily"), Lifetime::AutoDispose,
                                                 [](int argument) { return new Counted(argument); });

} // namespace

class TestProviders : public QObject
{
    Q_OBJECT

private slots:
    void computesOnFirstUseOnly()
    {
        ProviderContainer container(nullptr);
        QVERIFY(!container.contains(appCounted));
        Counted *first = container.read(appCounted);
        QCOMPARE(first->builds, 1);
        Counted *second = container.read(appCounted);
        QCOMPARE(second, first);
        QCOMPARE(first->builds, 1);
    }

    void isSharedByEveryObserver()
    {
        ProviderContainer container(nullptr);
        QObject a, b;
        int seenByA = 0, seenByB = 0;
        Number *viaA = container.watch(appNumber, &a, [&] { ++seenByA; });
        Number *viaB = container.watch(appNumber, &b, [&] { ++seenByB; });
        QCOMPARE(viaA, viaB);
        viaA->set(5);
        QCOMPARE(seenByA, 1);
        QCOMPARE(seenByB, 1);
        QCOMPARE(viaB->value(), 5);
    }

    void writingTheSameValueAnnouncesNothing()
    {
        ProviderContainer container(nullptr);
        Number *number = container.read(appNumber);
        QSignalSpy spy(number, &ProviderElement::changed);
        number->set(1);
        QCOMPARE(spy.count(), 0);
    }

    void invalidationRecomputesAndAnnounces()
    {
        ProviderContainer container(nullptr);
        Counted *counted = container.read(appCounted);
        QSignalSpy spy(counted, &ProviderElement::changed);
        container.invalidate(appCounted);
        QCOMPARE(counted->builds, 2);
        QCOMPARE(spy.count(), 1);
        Number *number = container.read(appNumber);
        number->set(9);
        container.invalidate(appNumber);
        QCOMPARE(number->value(), 1);
    }

    void invalidatingAnAbsentProviderCreatesNothing()
    {
        ProviderContainer container(nullptr);
        container.invalidate(appCounted);
        QVERIFY(!container.contains(appCounted));
    }

    void recomputesWhenADependencyChanges()
    {
        ProviderContainer container(nullptr);
        Doubled::numberSource = &appNumber;
        QObject view;
        int seen = 0;
        Doubled *doubled = container.watch(autoDoubled, &view, [&] { ++seen; });
        QCOMPARE(doubled->value, 2);
        container.read(appNumber)->set(4);
        QCOMPARE(doubled->value, 8);
        QCOMPARE(doubled->builds, 2);
        QCOMPARE(seen, 1);
    }

    void aRecomputationKeepsTheAutoDisposedDependencyItTakesAgain()
    {
        ProviderContainer container(nullptr);
        Doubled::numberSource = &autoNumber;
        QObject view;
        Doubled *doubled = container.watch(autoDoubled, &view, [] {});
        container.read(autoNumber)->set(3);
        QCOMPARE(doubled->value, 6);
        QVERIFY(container.contains(autoNumber));
        QCOMPARE(container.find(autoNumber)->value(), 3);
    }

    void familiesKeepOneElementPerArgument()
    {
        ProviderContainer container(nullptr);
        QObject view;
        Counted *one = container.watch(countedFamily(1), &view, [] {});
        Counted *two = container.watch(countedFamily(2), &view, [] {});
        QVERIFY(one != two);
        QCOMPARE(one->argument, 1);
        QCOMPARE(two->argument, 2);
        QCOMPARE(container.watch(countedFamily(1), &view, [] {}), one);
    }

    void autoDisposedWhenTheLastObserverGoes()
    {
        ProviderContainer container(nullptr);
        auto *first = new QObject;
        auto *second = new QObject;
        container.watch(autoCounted, first, [] {});
        container.watch(autoCounted, second, [] {});
        delete first;
        QVERIFY(container.contains(autoCounted));
        delete second;
        QVERIFY(!container.contains(autoCounted));
        QObject again;
        QCOMPARE(container.watch(autoCounted, &again, [] {})->builds, 1);
    }

    void applicationProvidersOutliveTheirObservers()
    {
        ProviderContainer container(nullptr);
        {
            QObject view;
            container.watch(appNumber, &view, [] {})->set(7);
        }
        QVERIFY(container.contains(appNumber));
        QCOMPARE(container.read(appNumber)->value(), 7);
    }

    void aDependencyLivesAsLongAsItsDependent()
    {
        ProviderContainer container(nullptr);
        Doubled::numberSource = &autoNumber;
        auto *view = new QObject;
        container.watch(autoDoubled, view, [] {});
        QVERIFY(container.contains(autoNumber));
        delete view;
        QVERIFY(!container.contains(autoDoubled));
        QVERIFY(!container.contains(autoNumber));
    }

    void anUnobservedReadIsLetGoSoon()
    {
        ProviderContainer container(nullptr);
        container.read(autoCounted);
        QVERIFY(container.contains(autoCounted));
        QTRY_VERIFY(!container.contains(autoCounted));
    }
};

QTEST_MAIN(TestProviders)
#include "tst_providers.moc"
