// The leading icon of a record node, by record type.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORD_ICONS_H
#define ORVANE_FRONTEND_WORKSPACE_RECORD_ICONS_H

#include "orvane/v1/orvane.pb.h"

#include <QIcon>

// Directories and files, real or virtual; a null icon for every other type.
// Icons are made once and shared, since a tree asks for one per painted row.
QIcon getIcon(orvane::v1::RecordType type);

#endif
