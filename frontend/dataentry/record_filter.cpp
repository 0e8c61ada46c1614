/*
 * Holds the filter's three application-wide states and converts record types to and from the
 * dialog's numbers.
 */
#include "dataentry/record_filter.h"

namespace v1 = orvane::v1;

const Provider<GraphTyp> graphTypProvider(QStringLiteral("graphTypProvider"), Lifetime::Application,
                                          [] { return new GraphTyp; });
const Provider<QueryString> queryStringProvider(QStringLiteral("queryStringProvider"), Lifetime::Application,
                                                [] { return new QueryString; });
const Provider<RecordTypes> recordTypesProvider(QStringLiteral("recordTypesProvider"), Lifetime::Application,
                                                [] { return new RecordTypes; });

void RecordTypes::set(int choice)
{
    switch (choice) {
    // The optional picks the inherited set(), so this overload does not call itself.
    case 0:
        set(std::nullopt);
        break;
    case 1:
        set(QList<v1::RecordType>{v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_FILE});
        break;
    case 2:
        set(QList<v1::RecordType>{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY,
                                  v1::RECORD_TYPE_ARCHIVE, v1::RECORD_TYPE_VIRTUAL_ARCHIVE});
        break;
    default:
        break;
    }
}

// Reads the choice back from one telling type: set(2) stores DIRECTORY but no FILE, so this gives
// 2. A list with both gives 1, one with neither 0.
int RecordTypes::asInt() const
{
    if (!value())
        return 0;
    if (value()->contains(v1::RECORD_TYPE_FILE))
        return 1;
    if (value()->contains(v1::RECORD_TYPE_DIRECTORY))
        return 2;
    return 0;
}

// No list means no restriction. The lists of choices 1 and 2 hold no ROOT, so only choice 0 lets
// the root pass.
bool typesIncludeRoot(const std::optional<QList<v1::RecordType>> &types)
{
    return !types || types->contains(v1::RECORD_TYPE_ROOT);
}

bool RecordTypes::includesRoot() const
{
    return typesIncludeRoot(value());
}
