#include "details/record_details_dialog.h"

#include "theme.h"

#include "details/metadata_tree_model.h"
#include "details/metadata_tree_view.h"
#include "details/record_details_provider.h"
#include "state/provider_container.h"
#include "text.h"

#include <QHeaderView>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

constexpr int widestValueBox = 1200;

void showValue(QLineEdit *box, const QString &text, int widest)
{
    box->setText(text);
    box->setCursorPosition(0);
    box->setToolTip(text.size() > 40 ? text : QString());
    if (widest > 0) {
        // The frame and the text margins of the style, and room for the cursor.
        const int wanted = box->fontMetrics().horizontalAdvance(text) + 24;
        box->setMinimumWidth(qMin(wanted, widest));
    }
}

// Values are read, selected and copied, never typed: a read-only box in the
// normal text colour, as wide as its text up to `widest`, scrolling beyond.
QLineEdit *readOnlyBox(const QString &text, int widest = 0)
{
    auto *box = new QLineEdit;
    box->setReadOnly(true);
    showValue(box, text, widest);
    return box;
}

} // namespace

QWidget *metadataInput(const QString &name, const QString &nameSpace, const QString &value,
                       const QString &distinction)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    column->addWidget(new QLabel(metadataLabel(name, nameSpace, distinction)));
    if (!value.isEmpty())
        column->addWidget(readOnlyBox(value, widestValueBox));
    return content;
}

QPushButton *filledButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text);"
        " border: none; border-radius: 4px; padding: 6px 20px; }"));
    return button;
}

RecordDetailsDialog::RecordDetailsDialog(ProviderContainer &container, int id, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_id(id),
      m_stack(new QStackedLayout(this)),
      m_loading(new QLabel(tr("loading"))),
      m_metadataModel(new MetadataTreeModel(this))
{
    setMinimumWidth(10);
    resize(560, 640);
    m_stack->addWidget(m_loading);
    container.watch(recordDetailsProvider(id), this, [this] { refresh(); });
    refresh();
}

bool RecordDetailsDialog::isLoaded() const
{
    return m_record && m_stack->currentWidget() == m_record;
}

void RecordDetailsDialog::refresh()
{
    const auto &value = m_container.find(recordDetailsProvider(m_id))->value();
    if (!value.hasData()) {
        setWindowTitle(QString());
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    const v1::GetRecordResponse &record = *value.data();
    m_metadataModel->setMetadata(record.metadata());
    if (!m_record) {
        m_record = buildRecordView();
        m_stack->addWidget(m_record);
    }
    showValue(findChild<QLineEdit *>(QStringLiteral("typeBox")),
              QString::fromStdString(v1::RecordType_Name(record.typ())), 0);
    showValue(findChild<QLineEdit *>(QStringLiteral("pathBox")), readableText(record.path()), 0);
    showValue(findChild<QLineEdit *>(QStringLiteral("sizeBox")), QString::number(record.size()), 0);
    m_metadataView->showItems();
    // A long hash widens the dialog up to most of the screen; beyond that
    // the tree scrolls sideways.
    const int wanted = m_metadataView->contentWidth() + 64;
    const int most = screen() ? screen()->availableGeometry().width() * 9 / 10 : wanted;
    if (wanted > width())
        resize(qMin(wanted, most), height());
    setWindowTitle(tr("Record details"));
    m_stack->setCurrentWidget(m_record);
}

QWidget *RecordDetailsDialog::buildRecordView()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);

    auto *title = new QLabel(tr("Record details"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    const std::pair<const char *, const char *> boxes[] = {
        {QT_TR_NOOP("Type"), "typeBox"}, {QT_TR_NOOP("Path"), "pathBox"}, {QT_TR_NOOP("Size"), "sizeBox"}};
    for (const auto &[label, name] : boxes) {
        column->addWidget(new QLabel(tr(label)));
        QLineEdit *box = readOnlyBox({});
        box->setObjectName(QLatin1String(name));
        column->addWidget(box);
    }

    auto *heading = new QLabel(tr("Metadata"));
    heading->setFont(subtitleFont());
    column->addSpacing(12);
    column->addWidget(heading);
    column->addSpacing(8);

    m_metadataView = new MetadataTreeView(m_metadataModel);
    m_metadataView->setObjectName(QStringLiteral("metadataTree"));
    column->addWidget(m_metadataView, 1);

    QPushButton *close = filledButton(tr("Close"));
    close->setDefault(true);
    close->setAutoDefault(true);
    close->setObjectName(QStringLiteral("closeButton"));
    // The opener ignores the result text the dialog closes with.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    return page;
}

void openRecordDetails(ProviderContainer &container, int id, QWidget *parent)
{
    auto *dialog = new RecordDetailsDialog(container, id, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
