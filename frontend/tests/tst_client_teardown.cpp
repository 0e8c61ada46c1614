// The client may be destroyed, and the server after it, while calls are still
// in flight: the window closes at any moment, and tests end mid-request.
#include "client/orvane_service_client.h"
#include "tests/fake_orvane_service.h"

#include <QTest>

namespace v1 = orvane::v1;

class TestClientTeardown : public QObject
{
    Q_OBJECT

private slots:
    void destroyingTheClientWithCallsInFlightIsSafe()
    {
        int lateAnswers = 0;
        for (int round = 0; round < 200; ++round) {
            FakeServer server;
            OrvaneServiceClient client(server.target());
            bool receiverAlive = true;
            {
                QObject receiver;
                v1::ListRecordsRequest request;
                request.set_id(-1);
                for (int k = 0; k < 4; ++k)
                    client.listRecords(request, &receiver, [&](const auto &) {
                        if (!receiverAlive)
                            ++lateAnswers;
                    });
                // Half the rounds let the transport get going first.
                if (round % 2)
                    QTest::qWait(1);
            }
            receiverAlive = false;
            QCoreApplication::processEvents();
        }
        QCOMPARE(lateAnswers, 0);

        // The library is still whole: a new client is answered.
        FakeServer server;
        OrvaneServiceClient client(server.target());
        QObject receiver;
        bool ok = false;
        client.listRecords(v1::ListRecordsRequest(), &receiver, [&](const auto &reply) { ok = reply.ok(); });
        QTRY_VERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestClientTeardown)
#include "tst_client_teardown.moc"
