/*
 * Defines the workspace's providers, each with its name, its lifetime and a factory that makes the
 * state element. The query and the two listings are AutoDispose; the selections, arrivals, paths
 * to reveal and output location have the Application lifetime. The two record headers are needed
 * because the factories create types that the providers' header only declares.
 */
#include "workspace/workspace_providers.h"

#include "workspace/input_records.h"
#include "workspace/output_records.h"

const Provider<QueryRecords> queryRecordsProvider(
    QStringLiteral("queryRecordsProvider"), Lifetime::AutoDispose, [] { return new QueryRecords; });
const Provider<InputRecords> inputRecordsProvider(
    QStringLiteral("inputRecordsProvider"), Lifetime::AutoDispose, [] { return new InputRecords; });
const Provider<OutputRecords> outputRecordsProvider(
    QStringLiteral("outputRecordsProvider"), Lifetime::AutoDispose, [] { return new OutputRecords; });
const Provider<InputSelection> inputSelectionProvider(
    QStringLiteral("inputSelectionProvider"), Lifetime::Application, [] { return new InputSelection; });
const Provider<OutputSelection> outputSelectionProvider(
    QStringLiteral("outputSelectionProvider"), Lifetime::Application, [] { return new OutputSelection; });
const Provider<RevealInput> revealInputProvider(
    QStringLiteral("revealInputProvider"), Lifetime::Application, [] { return new RevealInput; });
// Both arrivals providers make the same type; two providers give each tree its own list.
const Provider<Arrivals> inputArrivalsProvider(
    QStringLiteral("inputArrivalsProvider"), Lifetime::Application, [] { return new Arrivals; });
const Provider<Arrivals> outputArrivalsProvider(
    QStringLiteral("outputArrivalsProvider"), Lifetime::Application, [] { return new Arrivals; });
const Provider<OutputLocation> outputLocationProvider(
    QStringLiteral("outputLocationProvider"), Lifetime::Application, [] { return new OutputLocation; });
