#include "tests/data_entry_fixture.h"

#include "dataentry/data_entry_providers.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace v1 = orvane::v1;

const NodePath inputName{{"orvane", "input_name", 0}};
const NodePath outputName{{"orvane", "output_name", 0}};
const NodePath firstAlgorithm{{"orvane", "checksum", 0}, {"orvane", "algorithm", 0}};
const NodePath secondAlgorithm{{"orvane", "checksum", 1}, {"orvane", "algorithm", 1}};
const NodePath secondChecksum{{"orvane", "checksum", 1}};
const NodePath lastWriteTime{{"orvane_windows", "file_information_basic", 0},
                             {"orvane_windows", "LastWriteTime", 0}};

namespace {

// The value a generated listing carries for one row and column.
std::string cellValue(int row, int column)
{
    return "r" + std::to_string(row) + "c" + std::to_string(column);
}

// A schema after two checksum jobs: names without values.
v1::GetRecordResponse schemaRecord()
{
    v1::GetRecordResponse schema;
    schema.set_typ(v1::RECORD_TYPE_SCHEMA);
    *schema.add_metadata() = metadataNode("orvane", "input_name", "");
    *schema.add_metadata() = metadataNode("orvane", "output_name", "");
    *schema.add_metadata() = metadataNode("orvane_windows", "file_information_basic", "",
                                          {metadataNode("orvane_windows", "CreationTime", ""),
                                           metadataNode("orvane_windows", "LastWriteTime", "")});
    for (int job = 0; job < 2; ++job) {
        *schema.add_metadata() = metadataNode("orvane", "checksum", "",
                                              {metadataNode("orvane", "algorithm", ""),
                                               metadataNode("orvane", "hash", ""),
                                               metadataNode("orvane", "calculated_at", "")});
    }
    return schema;
}

} // namespace

FakeOrvaneService::PageSource generatedPages(int total, v1::RecordType type)
{
    return [total, type](const v1::ListRecordsRequest &request) {
        v1::ListRecordsResponse root;
        root.set_id(1);
        root.set_typ(v1::RECORD_TYPE_ROOT);
        for (int row = (request.page() - 1) * 100; row < std::min(request.page() * 100, total); ++row) {
            v1::ListRecordsResponse *child = root.add_children();
            child->set_id(1000 + row);
            child->set_typ(type);
            child->set_name("/data/row-" + std::to_string(row));
            for (int column = 0; column < request.fields_size(); ++column)
                child->add_fields()->set_value(cellValue(row, column));
        }
        return root;
    };
}

QList<int> sorted(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<int> typeNumbers(const google::protobuf::RepeatedField<int> &typs)
{
    return {typs.begin(), typs.end()};
}

DataEntryFixture::DataEntryFixture(int rows)
{
    fake().setCount(rows + 1);
    fake().setPageSource(generatedPages(rows));
    fake().setRecord(schemaRecord());
}

Fieldpaths *DataEntryFixture::fieldpaths()
{
    return container.read(fieldpathsProvider);
}

bool DataEntryFixture::open()
{
    table = std::make_unique<DataEntryTable>(container);
    table->resize(900, 30 * 32);
    table->show();
    return QTest::qWaitFor([this] { return rowsArrived(); });
}

bool DataEntryFixture::rowsArrived()
{
    if (!table->showsRows() || model()->shownPages().isEmpty())
        return false;
    for (int page : model()->shownPages()) {
        const DataEntry *entry = container.find(dataEntryProvider(page));
        if (!entry || entry->value().isLoading())
            return false;
    }
    return true;
}

QString DataEntryFixture::cell(int row, int column)
{
    return model()->index(row, column).data().toString();
}

std::vector<v1::ListRecordsRequest> DataEntryFixture::pageRequests()
{
    std::vector<v1::ListRecordsRequest> pages;
    for (const auto &request : fake().requests<v1::ListRecordsRequest>("ListRecords")) {
        if (request.page() > 0)
            pages.push_back(request);
    }
    return pages;
}

QList<int> DataEntryFixture::requestedPages()
{
    QList<int> pages;
    for (const auto &request : pageRequests())
        pages.append(request.page());
    return pages;
}

bool DataEntryFixture::scrollTo(int row)
{
    view()->scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
    return QTest::qWaitFor([this, row] {
        return model()->shownPages().contains(DataEntryModel::pageOfRow(row)) && rowsArrived();
    });
}

bool DataEntryFixture::type(const QModelIndex &index, const QList<int> &keys)
{
    view()->edit(index);
    auto *box = qobject_cast<QLineEdit *>(view()->indexWidget(index));
    if (!box)
        return false;
    // As fast as a user types: the writes wait for one another, so the
    // server receives them in the order of the keys.
    for (int key : keys)
        QTest::keyClick(box, Qt::Key(key));
    return true;
}

QStringList DataEntryFixture::sentValues()
{
    QStringList values;
    for (const auto &request : fake().requests<v1::UpdateFieldRequest>("UpdateField"))
        values.append(QString::fromStdString(request.field().value()));
    return values;
}
