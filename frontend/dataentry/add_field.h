// Describing many records at once: a field that no record has yet becomes a
// column, written empty into every record the data entry lists.
#ifndef ORVANE_FRONTEND_DATAENTRY_ADD_FIELD_H
#define ORVANE_FRONTEND_DATAENTRY_ADD_FIELD_H

#include <QString>
#include <QStringList>

#include <functional>

class ProviderContainer;

namespace Describing {

// The fifteen Dublin Core elements, offered in the namespace "dc".
const QStringList &dublinCoreElements();

// Writes the field (`nameSpace`, `name`) with an empty value into every
// record the data entry's filter lists that does not hold it yet (a record
// that has it keeps its value), then shows it as a column. `done` gets false
// when a call failed; the records written before it keep the field.
void addField(ProviderContainer &container, const QString &nameSpace, const QString &name,
              std::function<void(bool)> done = {});

} // namespace Describing

#endif
