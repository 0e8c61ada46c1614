// Test-only: a fake server, a client to it and a container, with a stand-in
// for the workspace page that keeps both listings observed, and a barrier for
// tests that count the calls the fake receives.
#ifndef ORVANE_FRONTEND_TESTS_WORKSPACE_FIXTURE_H
#define ORVANE_FRONTEND_TESTS_WORKSPACE_FIXTURE_H

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "tests/fake_orvane_service.h"
#include "workspace/input_records.h"
#include "workspace/output_records.h"
#include "workspace/workspace_providers.h"

#include <QTest>

#include <memory>
#include <optional>

struct WorkspaceFixture
{
    FakeServer server;
    OrvaneServiceClient client{server.target()};
    ProviderContainer container{&client};
    std::unique_ptr<QObject> page = std::make_unique<QObject>();

    FakeOrvaneService &fake() { return server.service(); }

    InputRecords *input() { return container.find(inputRecordsProvider); }
    OutputRecords *output() { return container.find(outputRecordsProvider); }

    // Observes both listings as the workspace page does and waits for their
    // first fetch; then forgets the calls made so far.
    bool openPage()
    {
        container.watch(inputRecordsProvider, page.get(), [] {});
        container.watch(outputRecordsProvider, page.get(), [] {});
        if (!QTest::qWaitFor([this] { return !input()->value().isLoading() && !output()->value().isLoading(); }))
            return false;
        fake().clear();
        return true;
    }

    // A barrier for a test that counts calls: a wait for a count that is
    // already reached ends at once, before a wrong call still on its way has
    // arrived. Call it once the action under test has ended. It waits for a
    // task the fake reports working once, so its last poll leaves after all
    // the action sent: after the calls made on answers handled meanwhile and
    // after polls already due. False when the fake did not answer.
    bool barrier()
    {
        auto answered = std::make_shared<std::optional<bool>>();
        client.waitForStatus(FakeOrvaneService::barrierTask, &container,
                             [answered](const Reply<orvane::v1::GetStatusResponse> &reply) {
                                 *answered = reply.ok();
                             });
        return QTest::qWaitFor([answered] { return answered->has_value(); }) && **answered;
    }
};

// A listing node with the given children.
inline orvane::v1::ListRecordsResponse node(int id, orvane::v1::RecordType type, const std::string &name,
                                            std::initializer_list<orvane::v1::ListRecordsResponse> children = {})
{
    orvane::v1::ListRecordsResponse response;
    response.set_id(id);
    response.set_typ(type);
    response.set_name(name);
    for (const auto &child : children)
        *response.add_children() = child;
    return response;
}

// A metadata node of a record, with the given children.
inline orvane::v1::Metadata metadataNode(const std::string &nameSpace, const std::string &name,
                                         const std::string &value,
                                         std::initializer_list<orvane::v1::Metadata> children = {})
{
    orvane::v1::Metadata node;
    node.mutable_field()->set_namespace_(nameSpace);
    node.mutable_field()->set_name(name);
    node.mutable_field()->set_value(value);
    for (const auto &child : children)
        *node.add_children() = child;
    return node;
}

#endif
